// The plain form of a language file: one entry a line, the source text, "=" and its
// translation. Plain C++ so the parsing can be tested on its own.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

struct LanguageEntry {
    std::string source;
    std::string translation;
};

// The entries of a language file's plain text, in file order. Lines end at a line feed, a
// carriage return or the pair of both. A line without "=" carries nothing; the text after a
// second "=" on a line is not used. Duplicates stay.
std::vector<LanguageEntry> parse_language_text(std::string_view text);

// True when `name` may be used as a language name inside a path: non-empty, and made only of
// ASCII letters, digits, "_" and "-". A name that comes from outside (a server message) is
// used in a path only when this holds.
bool valid_language_name(std::string_view name);

// "lang/" + name + ".lng".
std::string language_file_path(std::string_view name);

}  // namespace core
