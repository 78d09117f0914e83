// Line breaks stored by the form.
#include <gtest/gtest.h>

#include "forms/form_text.hpp"

namespace {

using namespace audioform;

// Only a line feed without a carriage return before it gains one, so text already converted stays
// the same when it passes through again. Lone carriage returns are kept.
TEST(FormText, LineBreaksBecomeCrLf) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"a\n\nb", "a\r\n\r\nb"},
        {"a\rb", "a\rb"},
        {"a\r\r\nb", "a\r\r\nb"},
        {"one\ntwo\n", "one\r\ntwo\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(crlf_line_breaks(c.in), c.out) << c.in;
}

}  // namespace
