#include "core/language_file.hpp"

namespace core {

namespace {

void add_line(std::string_view line, std::vector<LanguageEntry>& out) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    std::string_view rest = line.substr(eq + 1);
    const size_t second = rest.find('=');
    if (second != std::string_view::npos) rest = rest.substr(0, second);
    out.push_back({std::string(line.substr(0, eq)), std::string(rest)});
}

}  // namespace

std::vector<LanguageEntry> parse_language_text(std::string_view text) {
    std::vector<LanguageEntry> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r') continue;
        add_line(text.substr(start, i - start), out);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) add_line(text.substr(start), out);
    return out;
}

}  // namespace core
