/*
 * Builds the request text for the video search and turns the JSON replies into title and address
 * pairs, without any network or Python call of its own. youtubesearch takes the page sizes first,
 * then for each page builds a query, fetches it and has the reply parsed. The token found in one
 * reply goes into the next query, and a reply without one ends the loop. Entries from all pages
 * meet in SearchResults, which keeps one address per title.
 */
#include "voice/media/video_search_rules.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace voice {

using nlohmann::json;

std::string service_base(std::string_view host_setting) {
    if (host_setting.find("://") != std::string_view::npos) {
        std::string base(host_setting);
        while (!base.empty() && base.back() == '/') base.pop_back();
        return base;
    }
    return "https://" + std::string(host_setting);
}

std::string form_encoded(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : value) {
        // Bytes above 0x7F may be negative as char; unsigned, the shift below gives a table index
        // from 0 to 15. UTF-8 "é" (C3 A9) becomes "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += ch;
        } else if (c == ' ') {
            // A literal plus sign becomes "%2B", so it stays distinct from a space.
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    return out;
}

std::string search_query(std::string_view search_term, long long max_results,
                         std::string_view api_key, const std::string* page_token) {
    std::string q = "part=snippet&q=" + form_encoded(search_term) +
                    "&type=video&maxResults=" + std::to_string(max_results) +
                    "&key=" + form_encoded(api_key);
    if (page_token) q += "&pageToken=" + form_encoded(*page_token);
    return q;
}

// The first size is pushed unconditionally, so a zero or negative `wanted` still yields one
// request carrying that number. If the limit were 50, 120 would give 50, 50, 20.
std::vector<long long> request_sizes(long long wanted) {
    std::vector<long long> sizes{std::min(wanted, kResultsPerRequest)};
    for (long long remaining = wanted - kResultsPerRequest; remaining > 0;) {
        const long long n = std::min(remaining, kResultsPerRequest);
        sizes.push_back(n);
        remaining -= n;
    }
    return sizes;
}

bool usable_video_id(std::string_view id) {
    if (id.empty()) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

std::string watch_address(std::string_view web_base, std::string_view video_id) {
    return std::string(web_base) + "/watch?v=" + std::string(video_id);
}

namespace {

// The identifier as text: a text as it is, a whole number in decimal; nothing else.
std::optional<std::string> id_text(const json& element) {
    if (!element.is_object()) return std::nullopt;
    const auto id = element.find("id");
    if (id == element.end() || !id->is_object()) return std::nullopt;
    const auto vid = id->find("videoId");
    if (vid == id->end()) return std::nullopt;
    if (vid->is_string()) return vid->get<std::string>();
    if (vid->is_number_integer()) return vid->dump();
    return std::nullopt;
}

}  // namespace

std::optional<ReplyPage> read_reply_page(std::string_view body, bool first_page,
                                         std::string& error) {
    // With exceptions turned off, malformed input comes back as a discarded value, tested next.
    const json reply = json::parse(body.begin(), body.end(), nullptr, false);
    if (reply.is_discarded()) {
        error = "the reply is not JSON";
        return std::nullopt;
    }
    if (!reply.is_object() || !reply.contains("items") || !reply["items"].is_array()) {
        error = "the reply has no items";
        return std::nullopt;
    }
    ReplyPage page;
    for (const json& element : reply["items"]) {
        const json* title = nullptr;
        if (element.is_object()) {
            const auto snippet = element.find("snippet");
            if (snippet != element.end() && snippet->is_object()) {
                const auto t = snippet->find("title");
                if (t != snippet->end() && t->is_string()) title = &*t;
            }
        }
        // A missing title fails the whole page, even when the identifier is missing too.
        if (!title) {
            error = "a result has no title";
            return std::nullopt;
        }
        const auto id = id_text(element);
        if (!id) {
            // A result without an identifier is skipped on the first page but fails a later one.
            if (first_page) continue;
            error = "a result has no video identifier";
            return std::nullopt;
        }
        if (!usable_video_id(*id)) continue;
        page.entries.emplace_back(title->get<std::string>(), *id);
    }
    const auto token = reply.find("nextPageToken");
    if (token != reply.end() && token->is_string()) page.next_page_token = token->get<std::string>();
    return page;
}

// A repeated title keeps its first position and takes the newest address: storing A, B, A leaves
// A, B. The indexes in where_ hold only while entries_ is neither reordered nor shortened.
void SearchResults::store(const std::string& title, const std::string& address) {
    const auto at = where_.find(title);
    if (at != where_.end()) {
        entries_[at->second].second = address;
        return;
    }
    where_.emplace(title, entries_.size());
    entries_.emplace_back(title, address);
}

}  // namespace voice
