/*
 * Turns text fetched by the web checks into decisions, and builds the addresses and prompts they
 * need. Replies are screened for failure first; a number is then read from what is left, and
 * sound_pack_step picks the action from two such numbers. No state is kept between calls, and
 * unusable text comes back as a result value, not as an exception of these functions' own.
 */
#include "web/web_text.hpp"

#include <cctype>
#include <limits>

namespace web {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the caller's text, so it must not outlive that text. Text of white
// space alone becomes empty.
std::string_view trimmed(std::string_view t) {
    while (!t.empty() && is_space(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
    return t;
}

std::string lowered(std::string_view t) {
    std::string out(t);
    // The cast matters: std::tolower is undefined for a negative char, which bytes above 127 can
    // be.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool reply_fails(std::string_view reply) {
    // "HTTP Request error!" is caught by "error" alone, since the search is case-sensitive. An
    // empty reply passes as no failure.
    for (std::string_view word : {"http", "<html", "error", "request"}) {
        if (reply.find(word) != std::string_view::npos) return true;
    }
    return false;
}

bool fetch_failed(std::string_view reply) {
    if (reply.substr(0, 7) == "error: ") return true;
    return lowered(reply).find("<html") != std::string::npos;
}

std::optional<long long> parse_whole_number(std::string_view text) {
    std::string_view t = trimmed(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    // Stops an empty text or a lone sign, which would otherwise come out as 0.
    if (t.empty()) return std::nullopt;
    // Accumulate as a negative number so that the smallest value fits too.
    long long value = 0;
    const long long lowest = std::numeric_limits<long long>::min();
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, because signed overflow is undefined. With -922337203685477580
        // so far, a further 8 just fits, while a 9 is refused.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so 9223372036854775808 without a minus is
        // refused.
        if (value == lowest) return std::nullopt;
        value = -value;
    }
    return value;
}

// Digits are checked but not converted, so a count of any length passes; a sign fails.
bool is_run_count(std::string_view reply) {
    std::string_view t = trimmed(reply);
    if (t.empty()) return false;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::string host_of(std::string_view base_address) {
    std::string_view t = base_address;
    const size_t scheme = t.find("://");
    if (scheme != std::string_view::npos) t.remove_prefix(scheme + 3);
    while (!t.empty() && t.back() == '/') t.remove_suffix(1);
    return std::string(t);
}

std::string join_address(std::string_view base_address, std::string_view path) {
    std::string_view base = base_address;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string out(base);
    if (!path.empty() && path.front() != '/') out += '/';
    out += path;
    return out;
}

// Only a space splits, not a tab. A leading space gives an empty part, which parse_whole_number
// rejects.
std::string first_part(std::string_view text) {
    const size_t blank = text.find(' ');
    return std::string(blank == std::string_view::npos ? text : text.substr(0, blank));
}

std::string bracket_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        const char quote = names[i].find('\'') != std::string::npos ? '"' : '\'';
        out += quote;
        out += names[i];
        out += quote;
    }
    out += ']';
    return out;
}

std::string version_prompt(const std::vector<std::string>& versions) {
    std::string out =
        "To make the game playable with JAWS, we need to install a JAWS script that allows the "
        "game to receive keyboard events, thus allowing you to play. To do this, we need some "
        "information about your JAWS installation. Installed JAWS versions:\n";
    for (size_t i = 0; i < versions.size(); ++i) {
        out += std::to_string(i + 1) + ". " + versions[i] + "\n";
    }
    out += "Enter the number of the JAWS version you plan to play the game with: ";
    return out;
}

std::string language_prompt(std::string_view version,
                            const std::vector<std::string>& languages) {
    std::string out = "Available languages for JAWS ";
    out += version;
    out += ": ";
    out += bracket_list(languages);
    out += "\nEnter the JAWS language you plan to play the game with: ";
    return out;
}

PackStep sound_pack_step(long long server, std::optional<long long> local,
                         bool has_version_entry, bool silent) {
    // Comes first because without the entry there is no local version to compare; silent does not
    // suppress this offer.
    if (!has_version_entry) return PackStep::offer_missing;
    if (!local) return PackStep::nothing;
    if (*local > server) return silent ? PackStep::nothing : PackStep::local_newer;
    if (*local == server) return silent ? PackStep::nothing : PackStep::up_to_date;
    // Server 12 against local 10 ends here, silent or not.
    return PackStep::offer_newer;
}

}  // namespace web
