#include "net/pure/player_text.hpp"

#include "protocol/message_text.hpp"

namespace net {

namespace {

bool near(double mine, double theirs, double reach) {
    return theirs - reach < mine && mine < theirs + reach;
}

}  // namespace

bool within_hearing(const Point& me, const Point& at, double reach) {
    return near(me.x, at.x, reach) && near(me.y, at.y, reach) && near(me.z, at.z, reach);
}

std::string remove_every(std::string_view text, std::string_view word) {
    return protocol::replace_every(text, word, {});
}

std::string remove_first(std::string_view text, std::string_view word) {
    const std::size_t at = word.empty() ? std::string_view::npos : text.find(word);
    if (at == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, at));
    out.append(text.substr(at + word.size()));
    return out;
}

}  // namespace net
