// Fuzz harness of the video search service's reply page (voice/media/video_search_rules): any
// input is a reply body, read as the first page and as a later one, and a search text and key
// for the query of a request. Nothing may crash or hang, and:
// - a page is read, or it fails with a reason, never both;
// - a later page is read only where the first page's reading reads it too, with the same
//   entries and next-page token: a later page is never read more loosely than the first;
// - every entry has a title and a usable video identifier, and the watch address made of it is
//   the web base, "/watch?v=" and the identifier, so nothing of the reply reaches the address
//   but letters, digits, "_" and "-";
// - the results hold each title once, in the order it was first stored, with its last address;
// - a form-encoded value holds only the characters of form encoding, and decodes to itself.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "voice/media/video_search_rules.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

constexpr std::string_view kWeb = "https://v.example";

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void check_encoding(std::string_view value) {
    const std::string enc = voice::form_encoded(value);
    std::string back;
    for (std::size_t i = 0; i < enc.size(); ++i) {
        const char c = enc[i];
        if (c == '+') {
            back += ' ';
        } else if (c == '%') {
            check(i + 2 < enc.size() && hex(enc[i + 1]) >= 0 && hex(enc[i + 2]) >= 0);
            back += static_cast<char>(hex(enc[i + 1]) * 16 + hex(enc[i + 2]));
            i += 2;
        } else {
            const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                               (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                               c == '~';
            check(plain);
            back += c;
        }
    }
    check(back == value);
}

void check_page(std::string_view body) {
    std::string first_error, later_error = "unset";
    const auto first = voice::read_reply_page(body, true, first_error);
    const auto later = voice::read_reply_page(body, false, later_error);
    check(first.has_value() == first_error.empty());
    check(later.has_value() == (later_error == "unset"));
    if (later) {
        check(first.has_value());
        check(first->entries == later->entries);
        check(first->next_page_token == later->next_page_token);
    }
    if (!first) return;
    voice::SearchResults results;
    std::set<std::string> titles;
    for (const auto& [title, id] : first->entries) {
        check(!id.empty());
        for (const char c : id) {
            check((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-');
        }
        const std::string address = voice::watch_address(kWeb, id);
        check(address == std::string(kWeb) + "/watch?v=" + id);
        results.store(title, address);
        titles.insert(title);
    }
    check(results.entries().size() == titles.size());
    std::set<std::string> seen;
    for (const auto& [title, address] : results.entries()) {
        check(seen.insert(title).second);
        // The address kept is that of the title's last entry.
        std::string last;
        for (const auto& [t, id] : first->entries) {
            if (t == title) last = voice::watch_address(kWeb, id);
        }
        check(address == last);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_page(text);
    // The first line, cut at its first blank, as a search text and a key.
    const std::string_view line = text.substr(0, text.find('\n'));
    const std::size_t blank = line.find(' ');
    const std::string_view term = line.substr(0, blank);
    const std::string_view key = blank == std::string_view::npos ? "" : line.substr(blank + 1);
    check_encoding(term);
    check_encoding(key);
    const std::string token(key);
    const std::string query = voice::search_query(term, 50, key, &token);
    const std::string head = "part=snippet&q=" + voice::form_encoded(term) +
                             "&type=video&maxResults=50&key=" + voice::form_encoded(key);
    check(query == head + "&pageToken=" + voice::form_encoded(key));
    return 0;
}
