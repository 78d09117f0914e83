// Fuzz harness of "buffers.dat": any input is read as the file's bytes, and any input is also
// taken apart into a list of buffers that is written and read back.
//
// A list that reads holds only what the reader promises (consistent buffers, plain names, at
// least one buffer), writes again, and reads back equal, the second writing being the same bytes
// as the first. A list made from the input writes exactly when all its texts are UTF-8, and then
// reads back equal to itself when its names are plain, and not at all when one is not; the same
// bytes with one byte changed must again pass the reading checks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "buffers/buffer_file.hpp"
#include "protocol/file_names.hpp"

namespace {

using buffers::Flag;
using buffers::SavedBuffer;

void check(bool ok) {
    if (!ok) std::abort();
}

// Well-formed UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing past U+10FFFF.
bool utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// Reads the input front to back; past its end every read gives zeros and empty texts.
struct Input {
    std::string_view rest;

    std::uint8_t byte() {
        if (rest.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(rest.front());
        rest.remove_prefix(1);
        return b;
    }
    std::int64_t whole() {
        std::uint64_t v = 0;
        for (int k = 0; k < 8; ++k) v = (v << 8) | byte();
        std::int64_t out;
        std::memcpy(&out, &v, sizeof out);
        return out;
    }
    // Up to the next 0x1F byte, which separates the texts taken from the input.
    std::string text() {
        const size_t end = rest.find('\x1f');
        std::string t(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        return t;
    }
    Flag flag() {
        const std::uint8_t b = byte();
        if (b & 1) return Flag(bool(b & 2));
        return Flag(std::int64_t(b >> 1) - 64);
    }
};

std::vector<SavedBuffer> list_from(std::string_view data) {
    Input in{data};
    std::vector<SavedBuffer> list;
    const int count = in.byte() % 4;
    for (int i = 0; i < count; ++i) {
        SavedBuffer b;
        b.interrupt = in.flag();
        b.active = in.flag();
        b.hidden = in.flag();
        b.speak = in.flag();
        b.name = in.text();
        b.soundname = in.text();
        const int n = in.byte() % 5;
        for (int k = 0; k < n; ++k) {
            b.items.push_back(in.text());
            b.owners.push_back(in.text());
            b.ids.push_back(in.whole());
        }
        b.pos = n ? in.byte() % n : 0;
        list.push_back(std::move(b));
    }
    return list;
}

void check_decoded(std::string_view bytes) {
    const auto list = buffers::decode_buffers(bytes);
    if (!list) return;
    check(!list->empty());
    for (const SavedBuffer& b : *list) check(buffers::consistent(b) && protocol::folder_entry_name(b.name));
    const auto once = buffers::encode_buffers(*list);
    check(once.has_value());
    const auto back = buffers::decode_buffers(*once);
    check(back.has_value() && *back == *list);
    const auto twice = buffers::encode_buffers(*back);
    check(twice.has_value() && *twice == *once);
}

// The list made from the input is written; what it must read back as is checked, and then the
// written bytes with one byte changed (the input's last three bytes say which, and to what) go
// through the reading checks, so that files near a valid one are read often.
void check_encoded(const std::vector<SavedBuffer>& list, std::string_view input) {
    bool all_utf8 = true, all_plain = true;
    for (const SavedBuffer& b : list) {
        all_utf8 = all_utf8 && utf8(b.name) && utf8(b.soundname);
        for (const auto& t : b.items) all_utf8 = all_utf8 && utf8(t);
        for (const auto& t : b.owners) all_utf8 = all_utf8 && utf8(t);
        all_plain = all_plain && protocol::folder_entry_name(b.name);
    }
    const auto bytes = buffers::encode_buffers(list);
    check(bytes.has_value() == all_utf8);
    if (!bytes) return;
    const auto back = buffers::decode_buffers(*bytes);
    if (list.empty() || !all_plain) {
        check(!back.has_value());
    } else {
        check(back.has_value() && *back == list);
    }
    if (input.size() >= 3 && !bytes->empty()) {
        const auto at = [&](size_t k) { return static_cast<unsigned char>(input[input.size() - k]); };
        std::string damaged = *bytes;
        damaged[(at(1) | at(2) << 8) % damaged.size()] = static_cast<char>(at(3));
        check_decoded(damaged);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_decoded(bytes);
    check_encoded(list_from(bytes), bytes);
    return 0;
}
