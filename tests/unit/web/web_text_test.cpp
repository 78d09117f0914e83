/*
 * Covers the text rules for web replies and for the messages built from them: telling a failure
 * from a usable answer, reading numbers, joining addresses, wording the JAWS prompts and choosing
 * the next step for a sound pack. The functions are called with literal text and compared by
 * result, with no request sent. Two failure checks differ in strictness, and the tables show
 * where.
 */
#include "web/web_text.hpp"

#include <gtest/gtest.h>

namespace {

using web::PackStep;

// An empty reply and "1.2" pass here although neither is a whole number; this check looks for
// failure words only, wherever they stand in the reply.
TEST(WebText, VersionReplyFailsOnAnyMarkerWord) {
    struct Case {
        const char* reply;
        bool fails;
    } cases[] = {
        {"8", false},
        {"8\n", false},
        {"", false},
        {"1.2", false},
        {"error: request failed", true},
        {"12 error", true},
        {"<html><body>404</body></html>", true},
        {"see http://x", true},
        {"bad request", true},
        {"ERROR", false},   // the words are matched with their letter case
        {"<HTML>", false},
    };
    for (const auto& c : cases) EXPECT_EQ(web::reply_fails(c.reply), c.fails) << c.reply;
}

// Here the failure text counts only at the start and with its blank, so ordinary prose that
// mentions errors or an address is accepted. The html tag is found in either letter case, unlike
// in reply_fails.
TEST(WebText, FetchFailedOnFailureTextOrWebPage) {
    struct Case {
        const char* reply;
        bool failed;
    } cases[] = {
        {"error: HTTP 404", true},
        {"error: request failed: refused", true},
        {"<!DOCTYPE html><HTML lang=en>", true},
        {"<html>", true},
        {"Welcome! Report errors at http://example.org", false},
        {"", false},
        {"error:no blank", false},
        {"an error: inside", false},
    };
    for (const auto& c : cases) EXPECT_EQ(web::fetch_failed(c.reply), c.failed) << c.reply;
}

// Surrounding blanks and line ends are dropped, one sign is allowed, and the rest must be digits.
// Both ends of the signed 64-bit range are read, and one past the upper end gives no value instead
// of wrapping.
TEST(WebText, WholeNumbersAsTheHostReadsThem) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    } cases[] = {
        {"8", 8},
        {" 8\n", 8},
        {"\t+12\r\n", 12},
        {"-3", -3},
        {"007", 7},
        {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", (-9223372036854775807LL - 1)},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"+", std::nullopt},
        {"1.2", std::nullopt},
        {"1 2", std::nullopt},
        {"abc", std::nullopt},
        {"8x", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(web::parse_whole_number(c.text), c.value) << c.text;
}

// A trailing line end is accepted, but a sign, an inner blank or digits inside a web page are not,
// so an error page cannot pass for a count.
TEST(WebText, RunCountIsDigitsOnly) {
    EXPECT_TRUE(web::is_run_count("57"));
    EXPECT_TRUE(web::is_run_count("57\n"));
    EXPECT_FALSE(web::is_run_count(""));
    EXPECT_FALSE(web::is_run_count("-5"));
    EXPECT_FALSE(web::is_run_count("5 7"));
    EXPECT_FALSE(web::is_run_count("<html>57</html>"));
    EXPECT_FALSE(web::is_run_count("error: request failed"));
}

// The host keeps its port but loses the scheme and the closing slash. Joining leaves exactly one
// slash between the parts, whether both, one or neither brought one.
TEST(WebText, AddressesFromTheBase) {
    EXPECT_EQ(web::host_of("https://web.example.org"), "web.example.org");
    EXPECT_EQ(web::host_of("http://127.0.0.1:8089/"), "127.0.0.1:8089");
    EXPECT_EQ(web::host_of("web.example.org"), "web.example.org");
    EXPECT_EQ(web::join_address("https://a.org", "/txt/er2.txt"), "https://a.org/txt/er2.txt");
    EXPECT_EQ(web::join_address("https://a.org/", "/txt/er2.txt"), "https://a.org/txt/er2.txt");
    EXPECT_EQ(web::join_address("https://a.org", "sounds.dat"), "https://a.org/sounds.dat");
    EXPECT_EQ(web::first_part("12 rest of it"), "12");
    EXPECT_EQ(web::first_part("12"), "12");
    // A leading blank ends the first part at once, so the result is empty; blanks are not skipped.
    EXPECT_EQ(web::first_part(" 12"), "");
}

// Names stand in single quotes, except that one holding an apostrophe gets double quotes, so its
// own mark does not seem to close it.
TEST(WebText, BracketListQuotesEachName) {
    EXPECT_EQ(web::bracket_list({}), "[]");
    EXPECT_EQ(web::bracket_list({"enu"}), "['enu']");
    EXPECT_EQ(web::bracket_list({"enu", "deu"}), "['enu', 'deu']");
    EXPECT_EQ(web::bracket_list({"it's", "x"}), "[\"it's\", 'x']");
}

// Versions are numbered from 1, each on its own line, matching the number the player is asked to
// enter. An empty language list still prints its brackets.
TEST(WebText, Prompts) {
    const std::string head =
        "To make the game playable with JAWS, we need to install a JAWS script that allows the "
        "game to receive keyboard events, thus allowing you to play. To do this, we need some "
        "information about your JAWS installation. Installed JAWS versions:\n";
    const std::string tail =
        "Enter the number of the JAWS version you plan to play the game with: ";
    EXPECT_EQ(web::version_prompt({"2024"}), head + "1. 2024\n" + tail);
    EXPECT_EQ(web::version_prompt({"2023", "2024"}), head + "1. 2023\n2. 2024\n" + tail);
    EXPECT_EQ(web::language_prompt("2024", {"enu", "deu"}),
              "Available languages for JAWS 2024: ['enu', 'deu']\n"
              "Enter the JAWS language you plan to play the game with: ");
    EXPECT_EQ(web::language_prompt("2024", {}),
              "Available languages for JAWS 2024: []\n"
              "Enter the JAWS language you plan to play the game with: ");
}

// A missing entry decides first: the pack is offered whatever the local number, even 9 against 5,
// and even when silent. With an entry, a server number above the local one is offered, silent or
// not, while silence suppresses the up-to-date and local-newer results. An entry without a
// readable local number leads to nothing, as there is nothing to compare.
TEST(WebText, SoundPackSteps) {
    struct Case {
        long long server;
        std::optional<long long> local;
        bool has_entry;
        bool silent;
        PackStep want;
    } cases[] = {
        {5, 5, true, false, PackStep::up_to_date},
        {5, 5, true, true, PackStep::nothing},
        {5, 6, true, false, PackStep::local_newer},
        {5, 6, true, true, PackStep::nothing},
        {5, 4, true, false, PackStep::offer_newer},
        {5, 4, true, true, PackStep::offer_newer},
        {5, 5, false, true, PackStep::offer_missing},
        {5, 9, false, false, PackStep::offer_missing},
        {5, std::nullopt, false, true, PackStep::offer_missing},
        {5, std::nullopt, true, false, PackStep::nothing},
    };
    for (const auto& c : cases) {
        // The -1 only stands for an absent local number in the failure text; the call itself
        // receives the optional.
        EXPECT_EQ(web::sound_pack_step(c.server, c.local, c.has_entry, c.silent), c.want)
            << c.server << " " << c.local.value_or(-1) << " " << c.has_entry << " " << c.silent;
    }
}

}  // namespace
