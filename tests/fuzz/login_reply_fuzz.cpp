// Fuzz harness of the reading of log-in replies: any input is read as one server message. The
// reading must not crash or hang, and what it gives must agree with the message: a whole reply
// only for its exact word, a text field that is exactly the message after its first word, a
// number field that is exactly the second word. The words cut from the message join back into
// it. A number field read by the number readings is a finite value or no number at all, never
// an infinity or a NaN, however it is spelt. Any eight bytes of the input, taken as a double,
// must also be written as a text that reads back as the same value.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "login/login_reply.hpp"
#include "protocol/number_text.hpp"
#include "protocol/numbers.hpp"
#include "protocol/split.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::string after_first_word(std::string_view message) {
    const std::size_t blank = message.find(' ');
    return blank == std::string_view::npos ? std::string() : std::string(message.substr(blank + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message(reinterpret_cast<const char*>(data), size);

    const auto words = protocol::split(message, " ");
    check(!words.empty());
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) joined.push_back(' ');
        joined.append(words[i]);
    }
    check(joined == message);

    const login::Reply r = login::read_reply(message);
    const std::string_view word = login::reply_word(r.kind);
    using K = login::ReplyKind;
    switch (r.kind) {
        case K::hata_text:
        case K::mapdata:
        case K::motd:
            check(r.text == after_first_word(message));
            break;
        case K::x:
        case K::y:
        case K::z:
        case K::facing:
            check(words.size() >= 2 && r.text == words[1]);
            check(std::isfinite(protocol::loose_number(r.text)));
            if (auto w = protocol::read_whole(r.text)) check(std::isfinite(w->value));
            if (auto d = protocol::read_decimal(r.text)) check(std::isfinite(*d));
            break;
        case K::ignored:
            check(r.text.empty());
            break;
        default:
            check(!word.empty() && message == word && r.text.empty());
    }

    if (size >= sizeof(double)) {
        double v;
        std::memcpy(&v, data, sizeof v);
        const std::string t = protocol::number_text(v);
        if (std::isfinite(v)) {
            check(std::strtod(t.c_str(), nullptr) == v);
            check(t.find('.') != std::string::npos || t.find('e') != std::string::npos);
        } else {
            check(t == "nan" || t == "inf" || t == "-inf");
        }
    }
    return 0;
}
