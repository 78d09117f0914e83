#include "core/language_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs parse(const std::string& text) {
    Pairs out;
    for (const auto& e : core::parse_language_text(text)) out.emplace_back(e.source, e.translation);
    return out;
}

TEST(LanguageFile, LinesGiveTheirSourceAndTranslation) {
    struct Case {
        const char* text;
        Pairs want;
    } cases[] = {
        {"Hello=Merhaba", {{"Hello", "Merhaba"}}},
        {"a=b=c", {{"a", "b"}}},
        {"no equals here", {}},
        {"", {}},
        {"\n\n", {}},
        {"=x\ny=\n", {{"", "x"}, {"y", ""}}},
        {"one=bir\r\ntwo=iki\rthree=uc\n", {{"one", "bir"}, {"two", "iki"}, {"three", "uc"}}},
        {"k=v\nk=v", {{"k", "v"}, {"k", "v"}}},
        {"G\xC3\xBC" "n=day", {{"G\xC3\xBCn", "day"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

}  // namespace
