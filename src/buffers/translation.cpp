// Machine translation of messages: the two menus that choose the language pairs (for buffered
// messages and for the player's own), and the translation of the message under review, which a
// worker thread does so the game goes on meanwhile.
#include <optional>
#include <string>

#include "buffers/buffer_list.hpp"
#include "host/define.hpp"
#include "host/load_steps.hpp"

namespace buffers {

namespace {

using host::client;

// Fills the shared menu with the offered languages and runs it; the chosen language, or
// nothing when the player cancelled.
std::optional<py::object> choose_language(const char* prompt) {
    host::Namespace& ns = client();
    py::object m = ns.get("m");
    m.attr("reset")(true);
    ns.call("setupmenu");
    m.attr("callback2") = ns.get("mainloop");
    for (py::handle language : ns.call("google_get_translation_languages")) {
        m.attr("add_item_tts")(language, language);
    }
    py::object position = m.attr("run")(prompt);
    ns.call("process_events");
    if (position.equal(py::int_(0))) return std::nullopt;
    return m.attr("get_item_name")(position);
}

void choose_pair(const char* source_prompt, const char* target_prompt, const char* source_field,
                 const char* target_field) {
    host::Namespace& ns = client();
    auto source = choose_language(source_prompt);
    if (!source) return;
    host::gset(source_field, *source);
    ns.call("writeprefs");
    auto target = choose_language(target_prompt);
    if (!target) return;
    host::gset(target_field, *target);
    ns.call("writeprefs");
    host::speak("done");
}

void sendtransmenu() {
    choose_pair("Select the source language you want to use for translating sent messages",
                "Select the target language you want to use for translating sent messages",
                "sendsourcelang", "sendtargetlang");
}

void buffertransmenu() {
    choose_pair("Select the source language you want to use for translating buffer messages",
                "Select the target language you want to use for translating buffer messages",
                "buffersourcelang", "buffertargetlang");
}

struct Request {
    py::object source, target, text;
};

// What the worker translates: the languages and the message under review in the focused
// buffer as they stand now, copied under the list lock. Nothing when there is no message.
std::optional<Request> current_request() {
    ListLock lock;
    py::list l = buffer_list();
    const std::size_t n = py::len(l);
    if (n == 0) return std::nullopt;
    bool moved = false;
    py::object b = l[py::int_(kept_index(host::gattr("bufferpos"), n, moved))];
    py::object items = field(b, "items");
    const std::size_t count = py::len(items);
    if (count == 0) return std::nullopt;
    const std::size_t pos = kept_index(field(b, "pos"), count, moved);
    return Request{host::gattr("buffersourcelang"), host::gattr("buffertargetlang"),
                   items[py::int_(pos)]};
}

void translate_worker() {
    try {
        auto request = current_request();
        if (!request) return;   // emptied or removed meanwhile
        host::Namespace& ns = client();
        py::object translated =
            ns.call("google_translate", request->source, request->target, request->text);
        if (translated.is_none()) {
            host::speak("No language selected for translation");
        } else {
            ns.call("speak", translated);
        }
    } catch (py::error_already_set&) {
        // A failed translation ends this worker without a word; the game goes on.
    }
}

void translate_buffer_item() {
    py::list l = buffer_list();
    auto at = focused_index(l);
    if (!at) return;
    if (py::len(field(l[py::int_(*at)], "items")) == 0) return;
    host::start_worker(&translate_worker);
}

void define_translation_ops(host::Namespace& ns) {
    host::define(ns, "sendtransmenu", &sendtransmenu);
    host::define(ns, "buffertransmenu", &buffertransmenu);
    host::define(ns, "translate_buffer_item", &translate_buffer_item);
}

// The translation operations come with the in-game loop's operations, after the translation
// service's names have been bound.
QL_AT_LOAD_STEP(20, 100, &define_translation_ops);

}  // namespace

}  // namespace buffers
