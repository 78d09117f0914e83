/*
 * Checks how a form text is split into names and prompts, one field to a line, and which answers
 * are refused.
 */
#include "protocol/builder_form.hpp"

#include <gtest/gtest.h>

namespace {

TEST(BuilderForm, FieldsFollowTheLines) {
    const auto f = protocol::read_form(
        "x=enter the x\nna\tme=enter\tthe name\nspeed=speed (1000=1second)\nbare");
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].name, "x");
    EXPECT_EQ(f[0].prompt, "enter the x");
    // Tabs are dropped from both halves, so "na\tme" reads as "name".
    EXPECT_EQ(f[1].name, "name");
    EXPECT_EQ(f[1].prompt, "enterthe name");
    // Only the first equals sign divides the line.
    EXPECT_EQ(f[2].prompt, "speed (1000=1second)");
    EXPECT_EQ(f[3].name, "bare");
    EXPECT_EQ(f[3].prompt, "");
}

TEST(BuilderForm, AnswersThatWouldBreakARecordAreRefused) {
    for (const char* bad : {"", "a:b", "line\nfeed", "cr\r", ":"}) {
        EXPECT_TRUE(protocol::answer_refused(bad)) << bad;
    }
    for (const char* good : {"12", "abc", " spaced out ", "a=b"}) {
        EXPECT_FALSE(protocol::answer_refused(good)) << good;
    }
}

}  // namespace
