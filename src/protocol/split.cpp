/*
 * Cuts text at every separator or only at the last one, scanning for the whole separator and
 * copying text only in `split_owner`.
 */
#include "protocol/split.hpp"

#include "protocol/protocol_words.hpp"

namespace protocol {

std::vector<std::string_view> split(std::string_view text, std::string_view sep) {
    std::vector<std::string_view> out;
    // An empty separator is found at every position without moving `from` on, so the loop below
    // would never end.
    if (sep.empty()) {
        out.push_back(text);
        return out;
    }
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(sep, from)) != std::string_view::npos;) {
        out.push_back(text.substr(from, at - from));
        from = at + sep.size();
    }
    out.push_back(text.substr(from));
    return out;
}

LastCut split_last(std::string_view text, std::string_view sep) {
    // `rfind` reports an empty separator at the end of the text, which would count as a cut.
    const std::size_t at = sep.empty() ? std::string_view::npos : text.rfind(sep);
    if (at == std::string_view::npos) return {text, {}, false};
    return {text.substr(0, at), text.substr(at + sep.size()), true};
}

OwnedText split_owner(std::string_view message) {
    const LastCut cut = split_last(message, owner_separator);
    return {std::string(cut.before), std::string(cut.after)};
}

}  // namespace protocol
