#include "core/timestamps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace {

std::tm at(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

TEST(Timestamps, TimeTextCarriesMicrosecondsUnlessZero) {
    struct Case {
        std::tm t;
        long micro;
        const char* want;
    } cases[] = {
        {at(2024, 5, 1, 13, 45, 12), 48213, "2024-05-01 13:45:12.048213"},
        {at(2024, 5, 1, 13, 45, 12), 0, "2024-05-01 13:45:12"},
        {at(999, 12, 31, 0, 0, 9), 1, "0999-12-31 00:00:09.000001"},
    };
    for (const auto& c : cases) EXPECT_EQ(core::format_time(c.t, c.micro), c.want);
}

TEST(Timestamps, DateTextAndCurrentTextsHaveTheirShape) {
    EXPECT_EQ(core::format_date(at(2024, 1, 9, 23, 59, 59)), "2024-01-09");
    EXPECT_TRUE(std::regex_match(core::get_date_text(), std::regex(R"(\d{4}-\d{2}-\d{2})")));
    EXPECT_TRUE(std::regex_match(core::get_time_text(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(\.\d{6})?)")));
}

TEST(Distance, StraightLine) {
    EXPECT_DOUBLE_EQ(core::distance3(0, 0, 0, 3, 4, 0), 5.0);
    EXPECT_DOUBLE_EQ(core::distance3(1, -2, 3, 1, -2, 3), 0.0);
    EXPECT_DOUBLE_EQ(core::distance3(-1, -1, -1, 1, 1, 1), std::sqrt(12.0));
}

}  // namespace
