// Fuzz harness of the text work on the sound, voice, video and player words: the sound name of
// a positioned play, the removal of every occurrence of a word and of its first one, the
// playlist's steps and the video addresses the client may open. Any input is a received
// message. Nothing may crash or hang; the removals agree with a count of what they removed, and
// an address that may be opened is an http or https address with a host and no blank or
// control character.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "address_shape.hpp"
#include "net/pure/sound_text.hpp"
#include "protocol/file_names.hpp"
#include "protocol/message_text.hpp"
#include "protocol/split.hpp"
#include "protocol/web_address.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// How many times `what` occurs in `text`, left to right without overlaps.
std::size_t occurrences(std::string_view text, std::string_view what) {
    if (what.empty()) return 0;
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

void check_removals(std::string_view text, std::string_view what) {
    const std::string all = protocol::replace_every(text, what, "");
    check(all.size() == text.size() - occurrences(text, what) * what.size());
    const std::string first = protocol::remove_first(text, what);
    const std::size_t at = what.empty() ? std::string_view::npos : text.find(what);
    if (at == std::string_view::npos) {
        check(first == text && all == text);
    } else {
        check(first.size() == text.size() - what.size());
        check(first.substr(0, at) == text.substr(0, at));
    }
}

void check_address(std::string_view address) {
    if (protocol::is_web_address(address)) check(fuzz::openable_shape(address));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> fields = protocol::split(text, " ");

    // A positioned sound's name is the text without its prefix, given only when it is a plain
    // sound name: relative, and no longer than a file name.
    const auto name = net::positioned_sound_name(text, fields);
    if (fields.size() < 5) check(!name);
    if (fields.size() >= 5) {
        std::string prefix;
        for (std::size_t i = 0; i < 5; ++i) prefix.append(fields[i]).push_back(' ');
        const std::string rest = protocol::replace_every(text, prefix, "");
        check(name.has_value() == protocol::plain_sound_name(rest));
        if (name) check(*name == rest && name->size() <= protocol::kFileNameBytes);
    }

    check_removals(text, fields[0]);
    if (fields.size() > 1) check_removals(text, fields[1]);
    check_removals(text, "ql_voice");
    for (std::string_view f : fields) check_address(f);
    check_address(text);

    // The playlist's steps from every position near its ends stay inside it.
    const long long n = static_cast<long long>(fields.size()) - 1;
    for (long long from : {-1LL, 0LL, n - 1, n, n + 1}) {
        for (int delta : {-1, 1}) {
            if (const auto to = net::playlist_step(from, n, delta)) {
                check(*to >= 0 && *to < n && *to == from + delta);
            }
        }
    }
    return 0;
}
