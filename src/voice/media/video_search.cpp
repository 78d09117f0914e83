// The video search and the choice of a video whose audio then plays.
//
// Operations defined in the client namespace:
//   youtubesearch(apikey, searchterm, maxresults=50)   the results of the video search service
//                 (the YouTube Data API's search), page by page: an ordered mapping of title to
//                 watch address; raises OSError when the service cannot be reached in time and
//                 ValueError for a reply it cannot read
//   youtube()     asks for a search text, offers the results in the list menu, keeps them as
//                 the playlist and plays the chosen video's audio (src/voice/video_switch)
//
// The service's address, the watch pages' address and the key are settings: "video_api_host",
// "video_web_host" and "video_api_key" of the configuration, which the settings store may
// override under the same keys. No request, key or search text is written to any log.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "voice/media/media_player.hpp"
#include "voice/media/video_search_rules.hpp"
#include "voice/media/video_switch.hpp"
#include "web/http_client.hpp"
#include "web/web_text.hpp"

namespace voice {

namespace py = pybind11;
using host::client;
using host::gattr;

namespace {

constexpr std::size_t kMaxReplyBytes = 4 * 1024 * 1024;
constexpr long kConnectSeconds = 10;
constexpr long kSearchSeconds = 20;
constexpr const char* kSearchFailed = "The video search failed. Please try again later.";
constexpr const char* kPlaybackFailed = "This video cannot be played.";

// A setting of the video feature: the settings store's value when it holds one that is not
// empty, else the configuration's.
std::string video_setting(const char* key, const char* fallback) {
    try {
        py::object store = gattr("sd");
        if (host::truth(store.attr("exists")(key))) {
            py::object v = store.attr("read")(key);
            if (PyUnicode_Check(v.ptr()) && py::len(v) > 0) return v.cast<std::string>();
        }
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
    }
    return host::setting(key).value_or(fallback);
}

long video_seconds(const char* key, long fallback) {
    const auto n = web::parse_whole_number(video_setting(key, ""));
    return n && *n > 0 ? static_cast<long>(*n) : fallback;
}

py::str host_text(const std::string& utf8) {
    PyObject* t = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()),
                                       "replace");
    if (!t) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(t);
}

[[noreturn]] void raise_error(PyObject* type, const std::string& text) {
    PyErr_SetString(type, text.c_str());
    throw py::error_already_set();
}

py::dict youtubesearch(py::object apikey, py::object searchterm, long long maxresults) {
    const std::string key = py::str(apikey).cast<std::string>();
    const std::string term = py::str(searchterm).cast<std::string>();
    const std::string search_address =
        service_base(video_setting("video_api_host", "www.googleapis.com")) +
        "/youtube/v3/search?";
    const std::string web_base = service_base(video_setting("video_web_host", "www.youtube.com"));
    web::Limits limits;
    limits.connect_seconds = video_seconds("web_timeout_seconds", kConnectSeconds);
    limits.stall_seconds = limits.connect_seconds;
    limits.total_seconds = video_seconds("video_search_max_seconds", kSearchSeconds);

    SearchResults results;
    std::optional<std::string> token;
    const auto sizes = request_sizes(maxresults);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (i > 0 && !token) break;   // the service has no further page
        const std::string address =
            search_address + search_query(term, sizes[i], key, token ? &*token : nullptr);
        web::Reply reply;
        {
            py::gil_scoped_release nogil;
            reply = web::get(address, limits, kMaxReplyBytes);
        }
        if (!reply.completed) {
            raise_error(PyExc_OSError, "the video search service did not answer: " + reply.error);
        }
        std::string error;
        const auto page = read_reply_page(reply.body, i == 0, error);
        if (!page) raise_error(PyExc_ValueError, "the video search failed: " + error);
        for (const auto& [title, id] : page->entries) {
            results.store(title, watch_address(web_base, id));
        }
        token = page->next_page_token;
    }
    py::dict out;
    for (const auto& [title, address] : results.entries()) out[host_text(title)] = host_text(address);
    return out;
}

void youtube() {
    host::Namespace& ns = client();
    auto finish = [&] { ns.call("process_events"); };
    py::object search = ns.call("get_input", "Enter something to search for");
    if (!PyUnicode_Check(search.ptr()) || py::len(search) == 0) return finish();
    host::speak_waiting("Please wait ...");
    py::object results;
    try {
        results = ns.call("youtubesearch", host::text(video_setting("video_api_key", "")), search,
                          50);
    } catch (py::error_already_set& e) {
        // No connection, a time-out, a reply without results: said, and nothing changes.
        if (host::goes_on_up(e)) throw;
        host::speak(kSearchFailed);
        return finish();
    }
    const auto count = static_cast<long long>(py::len(results));
    if (count == 0) {
        host::speak("No results found");
        return finish();
    }
    py::object m = ns.get("m");
    m.attr("reset")(true);
    ns.call("setupmenu", false, true);
    m.attr("callback2") = ns.get("mainloop");
    // The playlist is the results, even when no video is then chosen.
    py::object urls = gattr("video_urls");
    if (PyList_Check(urls.ptr())) {
        if (PyList_SetSlice(urls.ptr(), 0, PY_SSIZE_T_MAX, nullptr) != 0) {
            throw py::error_already_set();
        }
    } else {
        urls = py::list();
        host::gset("video_urls", urls);
    }
    py::object items = results.attr("items")();
    for (py::handle item : items) {
        py::object title = item[py::int_(0)];
        py::object url = item[py::int_(1)];
        m.attr("add_item_tts")(title, url);
        urls.attr("append")(url);
    }
    py::object mres = m.attr("run")(host::text(std::to_string(count) + " results."), true);
    if (host::equal(mres, py::int_(0))) return finish();
    // The video playing stops now; until the new player is stored there is none.
    const std::uint64_t generation = begin_media_switch();
    if (const auto old = take_media(generation)) drop_player(*old);
    py::object chosen = m.attr("get_item_name")(mres);
    host::speak_waiting("loading");
    if (PyUnicode_Check(chosen.ptr())) {
        VideoSwitch s;
        s.address = chosen.cast<std::string>();
        s.take_old = false;
        s.first_entry = true;
        s.announce_first = true;
        s.report_end = true;
        s.failure = kPlaybackFailed;
        start_video_switch(generation, std::move(s));
    }
    finish();
}

void define_video_search(host::Namespace& ns) {
    host::define(ns, "youtubesearch", &youtubesearch, py::arg("apikey"), py::arg("searchterm"),
                 py::arg("maxresults") = 50);
    host::define(ns, "youtube", &youtube);
}

}  // namespace

QL_AT_LOAD_STEP(27, 323, &define_video_search);

}  // namespace voice
