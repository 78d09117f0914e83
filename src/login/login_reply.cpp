#include "login/login_reply.hpp"

#include <array>
#include <utility>

namespace login {

namespace {

// In the order in which they are tested.
constexpr std::array<std::pair<std::string_view, ReplyKind>, 11> kWholeReplies{{
    {"error", ReplyKind::error},
    {"loggedin", ReplyKind::loggedin},
    {"alreadyin", ReplyKind::alreadyin},
    {"doesnotexist", ReplyKind::doesnotexist},
    {"wrongpass", ReplyKind::wrongpass},
    {"verify", ReplyKind::verify},
    {"verifyincorrect", ReplyKind::verifyincorrect},
    {"verifycorrect", ReplyKind::verifycorrect},
    {"hata", ReplyKind::hata},
    {"hatalar", ReplyKind::hatalar},
    {"banned", ReplyKind::banned},
}};

// The message without its leading word and the blank after it. A message that is the word
// alone carries no text: it reads as the empty text, not as the word itself.
std::string after_word(std::string_view message, std::string_view word) {
    if (message.size() <= word.size()) return {};
    return std::string(message.substr(word.size() + 1));
}

}  // namespace

std::string_view reply_word(ReplyKind kind) {
    for (const auto& [word, k] : kWholeReplies) {
        if (k == kind) return word;
    }
    return {};
}

Reply read_reply(std::string_view message) {
    for (const auto& [word, kind] : kWholeReplies) {
        if (message == word) return {kind, {}};
    }
    // Only the first two words are ever needed; the text fields are taken from the message.
    const std::size_t blank = message.find(' ');
    const std::string_view first = message.substr(0, blank);
    if (first == "hata") return {ReplyKind::hata_text, after_word(message, first)};
    if (first == "mapdata") return {ReplyKind::mapdata, after_word(message, first)};
    if (first == "motd") return {ReplyKind::motd, after_word(message, first)};

    ReplyKind kind = ReplyKind::ignored;
    if (first == "x") {
        kind = ReplyKind::x;
    } else if (first == "y") {
        kind = ReplyKind::y;
    } else if (first == "z") {
        kind = ReplyKind::z;
    } else if (first == "facing") {
        kind = ReplyKind::facing;
    }
    // A coordinate or heading without a second word carries no number: nothing to set.
    if (kind == ReplyKind::ignored || blank == std::string_view::npos) return {};
    const std::string_view rest = message.substr(blank + 1);
    return {kind, std::string(rest.substr(0, rest.find(' ')))};
}

}  // namespace login
