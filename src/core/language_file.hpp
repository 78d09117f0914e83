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

}  // namespace core
