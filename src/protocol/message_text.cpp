/*
 * Edits and reads message text: it replaces or cuts parts, reads flag words, turns separators into
 * blanks and handles deletions. For a deletion, parse_deletion takes the target and the deleter
 * out of a message, is_deleted tests a stored text against that target, and deletion_notice words
 * the replacement. No function keeps state between calls. The result of utf8_prefix is a view into
 * its argument, so those bytes must outlive it.
 */
#include "protocol/message_text.hpp"

#include <array>

#include "protocol/protocol_words.hpp"
#include "protocol/split.hpp"

namespace protocol {

std::string replace_every(std::string_view text, std::string_view part, std::string_view with) {
    // An empty part would be found at the same place again and again without moving the search on,
    // and the loop would never end.
    if (part.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(part, from)) != std::string_view::npos;) {
        out.append(text.substr(from, at - from));
        out.append(with);
        from = at + part.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string remove_first(std::string_view text, std::string_view part) {
    const std::size_t at = part.empty() ? std::string_view::npos : text.find(part);
    if (at == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, at));
    out.append(text.substr(at + part.size()));
    return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    // A continuation byte (10xxxxxx) at the cut belongs to the character before it.
    for (int back = 0; back < 3 && end > 0; ++back) {
        // text[end] is the first byte left out, and it exists because the text is longer than
        // max_bytes. For "aé" (three bytes) cut at 2 it is the second byte of "é", so the cut
        // moves back to 1 and leaves "a".
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) break;
        --end;
    }
    return text.substr(0, end);
}

std::optional<bool> flag_word(std::string_view word) {
    std::string lower(word);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "true") return true;
    if (lower == "false") return false;
    return std::nullopt;
}

std::string readable_text(std::string_view text, std::string_view action_separator) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t at = text.find(owner_separator, from);
        std::size_t len = owner_separator.size();
        if (!action_separator.empty()) {
            // npos is the largest value, so a marker that is not found loses the comparison to one
            // that is.
            const std::size_t other = text.find(action_separator, from);
            // The earlier marker goes first; at one place the longer one is the whole marker.
            if (other < at || (other == at && other != std::string_view::npos &&
                               action_separator.size() > len)) {
                at = other;
                len = action_separator.size();
            }
        }
        if (at == std::string_view::npos) break;
        out.append(text.substr(from, at - from));
        out.push_back(' ');
        from = at + len;
    }
    if (from < text.size()) out.append(text.substr(from));
    return out;
}

namespace {

constexpr std::string_view kDeleteWord = "bufferdelete";
constexpr std::array<std::string_view, 4> kMarkers = {"PM from", "PM to", "Reply from",
                                                      "Reply to"};

bool all_blank(std::string_view s) {
    return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The text between the first and the second ": " (or up to the end); no value without one.
std::optional<std::string_view> after_first_colon(std::string_view s) {
    const std::size_t at = s.find(": ");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = s.substr(at + 2);
    const std::size_t next = rest.find(": ");
    return next == std::string_view::npos ? rest : rest.substr(0, next);
}

}  // namespace

std::optional<Deletion> parse_deletion(std::string_view message, std::string_view separator) {
    if (separator.empty() || message.substr(0, kDeleteWord.size()) != kDeleteWord) {
        return std::nullopt;
    }
    // The separator must follow the word at once, so a longer word such as "bufferdeletes" is not
    // taken for the command.
    if (message.substr(kDeleteWord.size(), separator.size()) != separator) return std::nullopt;
    const std::vector<std::string_view> pieces = split(message, separator);
    if (pieces.size() < 3 || all_blank(pieces[1])) return std::nullopt;
    // With more than three pieces, those between the target and the last one are dropped.
    return Deletion{std::string(pieces[1]), std::string(pieces.back())};
}

bool is_deleted(std::string_view stored, std::string_view target) {
    std::string stripped;
    std::string t(target);   // a fresh copy for every stored text
    bool private_text = false;
    for (std::string_view marker : kMarkers) {
        if (stored.find(marker) == std::string_view::npos) continue;
        stripped = replace_every(stored, marker, {});   // a later marker overwrites the former
        t = replace_every(t, marker, {});
        private_text = true;
    }
    if (!private_text) return stored.find(target) != std::string_view::npos;
    // Both results are views into stripped and t, which must not change from here on. Stored "PM
    // from Ann: hello: 10" and target "PM to Bob: hello" both give "hello", so they match although
    // marker and name differ.
    const auto a = after_first_colon(stripped);
    const auto b = after_first_colon(t);
    // A part that is empty would be found in every private message.
    if (!a || !b || all_blank(*b)) return false;
    // The target's part need only occur within the stored part: "hell" also matches a stored
    // "hello", but not the other way round.
    return a->find(*b) != std::string_view::npos;
}

std::string deletion_notice(std::string_view deleter) {
    return "This message was deleted by " + std::string(deleter);
}

}  // namespace protocol
