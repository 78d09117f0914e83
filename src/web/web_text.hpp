// Text rules of the web checks: plain C++, no Python.
//
// Replies of the maker's web server arrive as text; these functions decide what a reply means
// (a failed fetch, a version number, a run count) and build the addresses and prompts the
// checks use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// True when a version reply is not the version file: it holds "http", "<html", "error" or
// "request" anywhere (letter case counts), as a failed request, an error text or a web page does.
bool reply_fails(std::string_view reply);

// True when a fetched text is the companion's failure text (starting "error: ") or a web page
// (holding "<html" in any letter case) rather than the file asked for.
bool fetch_failed(std::string_view reply);

// True for an HTTP status of success (2xx); 0, the status of a request that got no reply,
// is none.
constexpr bool is_success_status(long status) { return status >= 200 && status < 300; }

// A whole decimal number with blanks, tabs and line ends around it and an optional sign, as
// the host reads one; nothing for any other text, or for a number too large to hold.
std::optional<long long> parse_whole_number(std::string_view text);

// True when a run-count reply is a count: decimal digits, with white space around them only.
bool is_run_count(std::string_view reply);

// The server part of a base address: "https://host:port/" gives "host:port".
std::string host_of(std::string_view base_address);

// The base address followed by a path, with no doubled "/" between them.
std::string join_address(std::string_view base_address, std::string_view path);

// The first blank-separated part of a text (the text itself when it has no blank).
std::string first_part(std::string_view text);

// The names as a bracketed list: ['a', 'b'], a name holding an apostrophe in double quotes.
std::string bracket_list(const std::vector<std::string>& names);

// The prompt that lists the installed screen-reader versions by number, counted from 1.
std::string version_prompt(const std::vector<std::string>& versions);

// The prompt that lists the languages of one version.
std::string language_prompt(std::string_view version, const std::vector<std::string>& languages);

// What the sound-pack check of the archive does, once the server's version has been read.
enum class PackStep {
    nothing,          // return without a word
    offer_missing,    // the archive holds no version entry: offer the whole pack
    local_newer,      // the local pack is newer than the server's: show the error
    up_to_date,       // equal versions: say so and open the start dialog
    offer_newer,      // the server's pack is newer: offer it
};

// `local` is the archive's version (nothing when its text is no number), `has_version_entry`
// whether the archive holds the version entry at all.
PackStep sound_pack_step(long long server, std::optional<long long> local,
                         bool has_version_entry, bool silent);

}  // namespace web
