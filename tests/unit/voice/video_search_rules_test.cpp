/*
 * Covers the text work around a video search: building the query and addresses, splitting a wanted
 * count into requests, reading a JSON reply page and collecting titles with their identifiers. The
 * cases use fixed strings, with no network. A reply page yields entries and a token, and that
 * token is what the next query carries as pageToken.
 */
#include "voice/media/video_search_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using voice::read_reply_page;

// A null token leaves pageToken out altogether. In the search text a blank becomes +, while & and
// / and each byte of the two-byte UTF-8 letter become percent escapes, so the text cannot start a
// parameter of its own.
TEST(VideoSearchQuery, ParametersInTheirOrderEncoded) {
    EXPECT_EQ(voice::search_query("cats", 50, "KEY-1", nullptr),
              "part=snippet&q=cats&type=video&maxResults=50&key=KEY-1");
    const std::string token = "CAUQAA";
    EXPECT_EQ(voice::search_query("m\xc3\xbcsik & more/1", 20, "k", &token),
              "part=snippet&q=m%C3%BCsik+%26+more%2F1&type=video&maxResults=20&key=k"
              "&pageToken=CAUQAA");
}

// Full requests of 50 come first and the remainder last: 120 gives 50, 50, 20. Nothing wanted
// still gives one request, of size 0, not an empty list.
TEST(VideoSearchQuery, RequestSizesFollowTheResultsWanted) {
    const struct {
        long long wanted;
        std::vector<long long> sizes;
    } cases[] = {{50, {50}}, {30, {30}}, {0, {0}}, {51, {50, 1}}, {100, {50, 50}},
                 {120, {50, 50, 20}}};
    for (const auto& c : cases) EXPECT_EQ(voice::request_sizes(c.wanted), c.sizes) << c.wanted;
}

TEST(VideoSearchAddresses, BaseAndWatchAddress) {
    EXPECT_EQ(voice::service_base("www.googleapis.com"), "https://www.googleapis.com");
    EXPECT_EQ(voice::service_base("http://127.0.0.1:8000/"), "http://127.0.0.1:8000");
    EXPECT_EQ(voice::watch_address("https://www.youtube.com", "a_B-9"),
              "https://www.youtube.com/watch?v=a_B-9");
    // The identifier goes into the address as it stands, so characters that would end or extend
    // the parameter, blanks, path parts and non-ASCII bytes are refused, as is an empty one.
    for (const char* bad : {"", "a b", "x&y=1", "../x", "id#", "\xc3\xa9"}) {
        EXPECT_FALSE(voice::usable_video_id(bad)) << bad;
    }
    EXPECT_TRUE(voice::usable_video_id("dQw4w9WgXcQ"));
}

// A refused page is recorded as a failure here before the empty list is returned, so a caller
// expecting no entries cannot mistake a refusal for an empty page.
std::vector<std::pair<std::string, std::string>> entries(const std::string& body, bool first) {
    std::string error;
    const auto page = read_reply_page(body, first, error);
    EXPECT_TRUE(page) << error;
    return page ? page->entries : decltype(page->entries){};
}

TEST(VideoSearchReply, TitlesAndIdentifiersInOrder) {
    // Items without a videoId or with an unusable one are skipped without ending the page, and the
    // number 42 is taken as the text "42".
    const std::string body = R"({"nextPageToken": "T2", "items": [
        {"snippet": {"title": "A"}, "id": {"videoId": "x1"}},
        {"snippet": {"title": "no id"}, "id": {"kind": "channel"}},
        {"snippet": {"title": "B"}, "id": {"videoId": 42}},
        {"snippet": {"title": "unsafe"}, "id": {"videoId": "a&b=c"}},
        {"snippet": {"title": "C"}, "id": {"videoId": "z-_9"}}]})";
    std::string error;
    const auto page = read_reply_page(body, true, error);
    ASSERT_TRUE(page) << error;
    EXPECT_EQ(page->entries, (std::vector<std::pair<std::string, std::string>>{
                                 {"A", "x1"}, {"B", "42"}, {"C", "z-_9"}}));
    EXPECT_EQ(page->next_page_token, "T2");
    EXPECT_EQ(entries(R"({"items": []})", true).size(), 0u);
}

// Each refusal must also leave a reason in error. The last row turns on the page flag: an item
// with no videoId is skipped on a first page, as the test above shows, but fails a later one.
TEST(VideoSearchReply, FailuresEndTheSearch) {
    const struct {
        const char* body;
        bool first;
    } cases[] = {
        {"<html>not json</html>", true},
        {R"({"error": {"code": 403}})", true},
        {R"({"items": {"a": 1}})", true},
        {R"([1, 2])", true},
        {R"({"items": [{"id": {"videoId": "x"}}]})", true},                       // no title
        {R"({"items": [{"snippet": {"title": 5}, "id": {"videoId": "x"}}]})", true},
        {R"({"items": [{"snippet": {"title": "A"}, "id": {}}]})", false},  // later page
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(read_reply_page(c.body, c.first, error)) << c.body;
        EXPECT_FALSE(error.empty()) << c.body;
    }
}

TEST(VideoSearchResults, ATitleStoredAgainKeepsItsPlace) {
    voice::SearchResults r;
    r.store("A", "x");
    r.store("B", "b");
    r.store("A", "y");
    EXPECT_EQ(r.entries(), (std::vector<std::pair<std::string, std::string>>{{"A", "y"},
                                                                             {"B", "b"}}));
}

}  // namespace
