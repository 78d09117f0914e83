// Fuzz harness of the language-file text: any input is read as a file's plain text, and as a
// language name.
//
// The entries must be those of a second, plain reading (line ends made one kind first, then the
// text cut at them); no entry holds a line end, and no source or translation an "=". Entries
// written back one a line read back the same, and two texts joined by a line end read as the
// entries of one, then the other's. A name that is accepted gives a path of one file directly in
// "lang".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/language_file.hpp"
#include "protocol/file_names.hpp"

namespace {

using Entries = std::vector<core::LanguageEntry>;

void check(bool ok) {
    if (!ok) std::abort();
}

bool same(const Entries& a, const Entries& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].source != b[i].source || a[i].translation != b[i].translation) return false;
    }
    return true;
}

Entries plain_reading(std::string_view text) {
    std::string t;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            t.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            t.push_back(text[i]);
        }
    }
    Entries out;
    size_t start = 0;
    while (start <= t.size()) {
        size_t end = t.find('\n', start);
        if (end == std::string::npos) end = t.size();
        const std::string line = t.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            const size_t next = line.find('=', eq + 1);
            out.push_back({line.substr(0, eq),
                           line.substr(eq + 1, next == std::string::npos ? next : next - eq - 1)});
        }
        start = end + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Entries entries = core::parse_language_text(text);
    check(same(entries, plain_reading(text)));

    std::string written, written_crlf;
    for (const auto& e : entries) {
        check(e.source.find_first_of("=\r\n") == std::string::npos);
        check(e.translation.find_first_of("=\r\n") == std::string::npos);
        written += e.source + "=" + e.translation + "\n";
        written_crlf += e.source + "=" + e.translation + "\r\n";
    }
    check(same(core::parse_language_text(written), entries));
    check(same(core::parse_language_text(written_crlf), entries));

    if (size > 0) {
        const size_t cut = data[0] % size;
        const std::string_view a = text.substr(0, cut), b = text.substr(cut);
        Entries both = core::parse_language_text(a);
        for (auto& e : core::parse_language_text(b)) both.push_back(std::move(e));
        check(same(core::parse_language_text(std::string(a) + "\n" + std::string(b)), both));
    }

    // A language name from outside becomes a path in "lang" or no path at all.
    if (const auto path = protocol::language_file_path(text)) {
        check(protocol::plain_file_name(text));
        check(path->rfind("lang/", 0) == 0 && path->find('/', 5) == std::string::npos);
        check(path->find('\0') == std::string::npos && path->find('\\') == std::string::npos);
        check(path->size() > 9 && path->compare(path->size() - 4, 4, ".lng") == 0);
        check(path->substr(5, path->size() - 9) == text);
    } else {
        check(!protocol::plain_file_name(text));
    }
    return 0;
}
