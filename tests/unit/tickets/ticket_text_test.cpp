/*
 * Checks the text rules that the ticket models build on: breaking up typed separators, spotting a
 * rating, wording transcript lines, reading and writing dates, and cutting long transcripts for
 * display. The functions take text and return text or a view of it, so expected results are
 * written out as literals. The last two tests build their inputs from the bounds themselves and
 * keep holding if those change within reason.
 */
#include "tickets/ticket_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/message_text.hpp"

using namespace tickets;

TEST(TicketText, TypedTextCannotAddAField) {
    // A blank goes between "{}" and "[]" wherever the full separator occurs, also twice in a row.
    // Partial ones such as "{}[" stay as typed.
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
        // Checked apart from the exact text: no output may still contain the separator, or the
        // server would read an extra field.
        EXPECT_EQ(out.find("{}[]"), std::string::npos) << c.typed;
    }
}

TEST(TicketText, RatedOnlyByTheExactWords) {
    EXPECT_TRUE(rated("staff gave 7 points at noon"));
    // The trailing blank belongs to the match, so "points at" alone does not count, and neither
    // does a capital P.
    EXPECT_TRUE(rated("points at "));
    EXPECT_FALSE(rated("Points at noon"));
    EXPECT_FALSE(rated("points at"));
    EXPECT_FALSE(rated(""));
}

TEST(TicketText, TranscriptLines) {
    EXPECT_EQ(player_answer("ann", "1 May", "two\nlines"), "\nann, 1 May\ntwo\nlines\n");
    // No blank is added between text and date; the one seen here comes from the typed "done ".
    EXPECT_EQ(staff_answer("bob", "done ", "1 May"), "\nbob: done 1 May");
    EXPECT_EQ(status_line(Status::closed, "bob", "D"), "\nthis ticket was closed by bob in D");
    EXPECT_EQ(status_line(Status::reopened, "bob", "D"), "\nthis ticket was reopened by bob in D");
    EXPECT_EQ(status_line(Status::pending, "bob", "D"),
              "\nthis ticket was marked as pending by bob in D");
    EXPECT_EQ(status_line(Status::not_pending, "bob", "D"),
              "\nthis ticket was marked as not pending by bob in D");
}

// An empty date and no date differ: "dateis " is an answer with nothing in it, while "dateis"
// without the blank is not a date answer at all.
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
    // std::tm counts years from 1900 and months from zero, so 124 and 4 mean May 2024. Single
    // digits are padded to two.
    t.tm_year = 124;
    t.tm_mon = 4;
    t.tm_mday = 1;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    EXPECT_EQ(local_date(t), "2024-05-01 09:05:07");
}

TEST(TicketText, ShownPartCutsALongTextAtACharacterStart) {
    const std::size_t max = kShownBytes;
    // Two and three bytes long in UTF-8, so they can straddle the bound at different offsets.
    const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC";
    // With the three-byte character starting at max - 2, its last byte would fall outside, so the
    // cut moves back to max - 2. Starting at max - 3 it just fits, and max bytes are shown.
    const struct {
        std::string text;
        std::size_t shown;
    } cases[] = {
        {"", 0},
        {"short", 5},
        {std::string(max, 'a'), max},
        {std::string(max + 1, 'a'), max},
        {std::string(16 << 20, 'm'), max},
        // A character across the bound is left out whole.
        {std::string(max - 1, 'a') + e_acute, max - 1},
        {std::string(max - 2, 'a') + euro + "b", max - 2},
        {std::string(max - 3, 'a') + euro + "b", max},
        {std::string(max - 1, 'a') + euro, max - 1},
    };
    for (const auto& c : cases) {
        const std::string_view shown = shown_part(c.text);
        EXPECT_EQ(shown.size(), c.shown) << c.text.size();
        // The result points into the input and is no copy, so it may be used only while that text
        // lives.
        EXPECT_EQ(shown.data(), c.text.data());
    }
}

TEST(TicketText, ShownTranscriptBreaksOnlyLinesLongerThanTheBound) {
    const std::size_t line = kShownLineBytes;
    const std::string euro = "\xE2\x82\xAC";
    // words is line - 1 bytes long, so the blank before "more" is the last byte that fits. The
    // break goes after that blank, which stays on the first line.
    const std::string a(line, 'a'), m(line, 'm'), words = std::string(line - 10, 'w') + " tail end";
    const struct {
        std::string text, shown;
    } cases[] = {
        {"", ""},
        {"ann: help\nbo: soon\n", "ann: help\nbo: soon\n"},
        {a + "\n" + a, a + "\n" + a},
        // After the last blank that keeps the line within the bound.
        {words + " more", std::string(line - 10, 'w') + " tail end \nmore"},
        {"x " + a, "x \n" + a},
        // Without a blank: at the bound, or before a character across it.
        {a + "b", a + "\nb"},
        {std::string(line - 1, 'a') + euro + "\nz",
         std::string(line - 1, 'a') + "\n" + euro + "\nz"},
        {std::string(3 * line, 'm'), m + "\n" + m + "\n" + m},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_transcript(c.text), c.shown) << c.text.size();
    // A 16 MB line: the first 64 KB, in lines within the bound, every byte kept.
    const std::string big = shown_transcript(std::string(16 << 20, 'm'));
    // kShownBytes / line full lines need one break fewer than there are lines, as none follows the
    // last.
    EXPECT_EQ(big.size(), kShownBytes + kShownBytes / line - 1);
    std::size_t longest = 0, run = 0;
    for (char ch : big) {
        // Counts bytes since the last break; the longest run must equal the bound exactly, so
        // lines are neither too long nor cut early.
        run = ch == '\n' ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    EXPECT_EQ(longest, line);
}
