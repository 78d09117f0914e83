// The one family of splitters for text from outside: a server message cut into its fields, a
// map line cut at its colons, a chat line cut from its sender. Every piece is a view into the
// text it was cut from, alive as long as that text.
//
// All of them keep empty pieces, as the companion string_split does: "a  b" cut at blanks is
// "a", "", "b", and a text without the separator is one piece, itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// The pieces of `text` between occurrences of the whole `sep` (one piece when `sep` is empty
// or absent).
std::vector<std::string_view> split(std::string_view text, std::string_view sep);

// The same pieces at a one-character separator, into `out` (cleared first), for a reader that
// cuts many lines and keeps one vector for all of them. Fields are short: a plain scan beats a
// library search per field, so the scan is here, where the caller's loop can take it in.
inline void split(std::string_view text, char sep, std::vector<std::string_view>& out) {
    out.clear();
    const char* start = text.data();
    const char* end = start + text.size();
    for (const char* p = start; p != end; ++p) {
        if (*p == sep) {
            out.emplace_back(start, static_cast<std::size_t>(p - start));
            start = p + 1;
        }
    }
    out.emplace_back(start, static_cast<std::size_t>(end - start));
}

// `text` cut at the last occurrence of `sep`: what comes before it and what follows it. Without
// one (or with an empty `sep`) the whole text comes before and nothing follows.
struct LastCut {
    std::string_view before;
    std::string_view after;
    bool found = false;
};
LastCut split_last(std::string_view text, std::string_view sep);

// A chat line or "pm" towards the client: the text, the owner separator, the sender's name.
struct OwnedText {
    std::string text;
    std::string owner;
};
// The text and owner of such a message: the owner is the last piece after the separator and the
// text everything before it, so a separator typed into the text itself stays text and cannot
// make the line show another sender; without the separator the whole message is the text and
// the owner is empty.
OwnedText split_owner(std::string_view message);

}  // namespace protocol
