/*
 * Cuts a form description into name and prompt pairs, and tests answers for characters that cannot
 * be sent; each function works on its argument alone and keeps no state between calls.
 */
#include "protocol/builder_form.hpp"

namespace protocol {

std::vector<FormField> read_form(std::string_view spec) {
    std::string text;
    text.reserve(spec.size());
    for (char c : spec) {
        if (c != '\t') text.push_back(c);
    }
    std::vector<FormField> out;
    size_t start = 0;
    // The loop ends only after the piece behind the last line feed is stored, so an empty spec
    // gives one field with both parts empty, and "a=b\n" gives two.
    for (;;) {
        const size_t lf = text.find('\n', start);
        const std::string_view line = std::string_view(text).substr(
            start, lf == std::string::npos ? std::string::npos : lf - start);
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            out.push_back({std::string(line), std::string()});
        } else {
            out.push_back({std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))});
        }
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    return out;
}

bool answer_refused(std::string_view answer) {
    return answer.empty() || answer.find_first_of(":\r\n") != std::string_view::npos;
}

bool list_answer_refused(std::string_view answer) {
    return answer.empty() || answer.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace protocol
