#include "tickets/ticket_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/message_text.hpp"
#include "protocol/split.hpp"

using namespace tickets;

namespace {

std::optional<View> view_of(const std::string& message) {
    const std::string_view sep =
        message.find("{}[]") != std::string::npos ? std::string_view("{}[]") : " ";
    return read_view(protocol::split(message, sep), sep);
}

}  // namespace

TEST(TicketText, ViewsTakeTheFlagsFromTheLastTwoFields) {
    const struct {
        std::string message;
        bool read;
        std::string title, messages;
        std::optional<bool> closed, pending;
    } cases[] = {
        {"viewticket{}[]Lost sword{}[]ann: help me{}[]false{}[]true", true, "Lost sword",
         "ann: help me", false, true},
        // A transcript holding the separator keeps it, and the flags stay the flags.
        {"viewticket2{}[]T{}[]a{}[]b{}[]c{}[]TRUE{}[]False", true, "T", "a{}[]b{}[]c", true, false},
        {"viewticket{}[]T{}[]{}[]true{}[]true", true, "T", "", true, true},
        {"viewticket{}[]T{}[]m{}[]maybe{}[]", true, "T", "m", std::nullopt, std::nullopt},
        // Without the separator the fields are cut at blanks: the same rule holds.
        {"viewticket Help a b c false false", true, "Help", "a b c", false, false},
        // Fewer than five fields: no view.
        {"viewticket{}[]T{}[]m{}[]true", false, "", "", std::nullopt, std::nullopt},
        {"viewticket", false, "", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<View> v = view_of(c.message);
        ASSERT_EQ(v.has_value(), c.read) << c.message;
        if (!v) continue;
        EXPECT_EQ(v->title, c.title) << c.message;
        EXPECT_EQ(v->messages, c.messages) << c.message;
        EXPECT_EQ(v->closed, c.closed) << c.message;
        EXPECT_EQ(v->pending, c.pending) << c.message;
    }
}

TEST(TicketText, TypedTextCannotAddAField) {
    const struct {
        const char* typed;
        const char* sent;
    } cases[] = {
        {"plain text", "plain text"},
        {"a{}[]b", "a{} []b"},
        {"{}[]{}[]", "{} []{} []"},
        {"{{}[]]", "{{} []]"},
        {"{}[", "{}["},
        {"", ""},
        {"line\n{}[]\nline", "line\n{} []\nline"},
    };
    for (const auto& c : cases) {
        const std::string out = harmless(c.typed);
        EXPECT_EQ(out, c.sent) << c.typed;
        EXPECT_EQ(out.find("{}[]"), std::string::npos) << c.typed;
    }
}

TEST(TicketText, RatedOnlyByTheExactWords) {
    EXPECT_TRUE(rated("staff gave 7 points at noon"));
    EXPECT_TRUE(rated("points at "));
    EXPECT_FALSE(rated("Points at noon"));
    EXPECT_FALSE(rated("points at"));
    EXPECT_FALSE(rated(""));
}

TEST(TicketText, TranscriptLines) {
    EXPECT_EQ(player_answer("ann", "1 May", "two\nlines"), "\nann, 1 May\ntwo\nlines\n");
    EXPECT_EQ(staff_answer("bob", "done ", "1 May"), "\nbob: done 1 May");
    EXPECT_EQ(status_line(Status::closed, "bob", "D"), "\nthis ticket was closed by bob in D");
    EXPECT_EQ(status_line(Status::reopened, "bob", "D"), "\nthis ticket was reopened by bob in D");
    EXPECT_EQ(status_line(Status::pending, "bob", "D"),
              "\nthis ticket was marked as pending by bob in D");
    EXPECT_EQ(status_line(Status::not_pending, "bob", "D"),
              "\nthis ticket was marked as not pending by bob in D");
}

TEST(TicketText, TheDateAnswer) {
    const struct {
        const char* text;
        std::optional<std::string_view> date;
    } cases[] = {
        {"dateis 2024-05-01 10:00", "2024-05-01 10:00"},
        {"dateis ", ""},
        {"dateis dateis x", "dateis x"},   // only the prefix goes
        {"dateis", std::nullopt},
        {"Dateis x", std::nullopt},
        {" dateis x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(date_answer(c.text), c.date) << c.text;
}

TEST(TicketText, LocalDate) {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 4;
    t.tm_mday = 1;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    EXPECT_EQ(local_date(t), "2024-05-01 09:05:07");
}
