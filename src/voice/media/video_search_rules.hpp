// The plain part of the video search: the query of each request, the reading of one reply
// page, the watch addresses, and the ordered results with one entry per title.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace voice {

// The most results one request asks for.
inline constexpr long long kResultsPerRequest = 50;

// "https://" and the host, or the setting itself when it already names a scheme (a local
// stand-in for the service is reached as "http://127.0.0.1:port").
std::string service_base(std::string_view host_setting);

// One form-encoded query parameter value: letters, digits and "-._~" as they are, a blank as
// "+", every other byte as "%" and two upper-case hex digits.
std::string form_encoded(std::string_view value);

// The query of one request, its parameters in their fixed order: part, q, type, maxResults,
// key and, from the second request on, pageToken.
std::string search_query(std::string_view search_term, long long max_results,
                         std::string_view api_key, const std::string* page_token);

// The "maxResults" of each request for `wanted` results in all, each further request made only
// while the reply before it names a next page: 50 gives {50}, 120 gives {50, 50, 20}, 0 gives
// {0}.
std::vector<long long> request_sizes(long long wanted);

// A video identifier the client uses: not empty, letters, digits, "_" and "-" only.
bool usable_video_id(std::string_view id);

// The watch address of a video on the web host (a base as service_base gives it).
std::string watch_address(std::string_view web_base, std::string_view video_id);

struct ReplyPage {
    std::vector<std::pair<std::string, std::string>> entries;   // title, video identifier
    std::optional<std::string> next_page_token;
};

// Reads one reply body. The first page leaves out an element without an identifier; on a later
// page such an element fails the search. An identifier that is not usable is left out on any
// page. Fails (no value, `error` set) for a body that is not JSON, a reply without "items" and
// an element without a title.
std::optional<ReplyPage> read_reply_page(std::string_view body, bool first_page,
                                         std::string& error);

// The results in the order each title was first stored; storing a title again replaces its
// address in place.
class SearchResults {
public:
    void store(const std::string& title, const std::string& address);
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
    std::unordered_map<std::string, std::size_t> where_;
};

}  // namespace voice
