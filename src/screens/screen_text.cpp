/*
 * Turns server replies, file names and typed text into plain values the screens can branch on, and
 * joins lists into one text. Nothing is kept between calls, and input that does not fit comes back
 * as false, an empty optional, an "other" or "none" kind, or a dropped line. The longest path is
 * read_server_list, which cuts each line into fields and lets valid_host and port_of judge them;
 * valid_host in turn passes numeric addresses to valid_ipv4.
 */
#include "screens/screen_text.hpp"

#include <cctype>

#include "forms/form_lobby.hpp"

namespace screens {

std::string players_text(const std::vector<std::string>& entries) {
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += (i + 1 == entries.size()) ? " and " : ", ";
        out += entries[i];
    }
    return out;
}

std::string history_text(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

WaitMessage read_wait_reply(std::string_view message) {
    WaitMessage w;
    if (message == "error") {
        w.kind = WaitReply::error;
        return w;
    }
    if (message == "banned") {
        w.kind = WaitReply::banned;
        return w;
    }
    if (message == "lobbyloggedin") {
        w.kind = WaitReply::lobbyloggedin;
        return w;
    }
    // The whole-text replies are settled before this split, so "error" with more words behind it
    // gets here and stays "other". The rest is filled in even then, so a caller must go by kind.
    const audioform::LobbyMessage m = audioform::parse_lobby_message(message);
    w.rest = m.rest;
    if (m.first == "relobby") {
        w.kind = WaitReply::relobby;
    } else if (m.first == "motd") {
        w.kind = WaitReply::motd;
    } else if (m.first == "addlobbyplayer") {
        w.kind = WaitReply::addlobbyplayer;
    } else if (m.first == "lobbynumber" && m.second) {
        w.kind = WaitReply::lobbynumber;
        w.second = *m.second;
    }
    return w;
}

std::optional<std::string> language_of_file(std::string_view file_name) {
    constexpr std::string_view ending = ".lng";
    if (file_name.size() < ending.size() ||
        file_name.substr(file_name.size() - ending.size()) != ending) {
        return std::nullopt;
    }
    std::string name(file_name);
    // The search starts again at the front after each cut, so an ending that forms when the pieces
    // join goes too: "a.l.lngng.lng" ends as "a". A file called just ".lng" gives an empty name,
    // not nullopt.
    for (std::size_t at = name.find(ending); at != std::string::npos; at = name.find(ending)) {
        name.erase(at, ending.size());
    }
    return name;
}

bool has_blank_or_break(std::string_view text) {
    return text.find_first_of(" \t\r\n") != std::string_view::npos;
}

namespace {

bool valid_ipv4(std::string_view text) {
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t digits = 0;
        int value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value = value * 10 + (text[i] - '0');
            ++digits;
            ++i;
            // Giving up at the fourth digit keeps value far from overflow, however long the run of
            // digits is.
            if (digits > 3) return false;
        }
        if (digits == 0 || value > 255) return false;
        ++parts;
        if (i == text.size()) break;
        if (text[i] != '.') return false;
        ++i;
    }
    return parts == 4;
}

bool all_digits_and_dots(std::string_view text) {
    for (char c : text) {
        if (c != '.' && !std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

bool valid_host(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    if (all_digits_and_dots(text)) return valid_ipv4(text);
    std::size_t start = 0;
    // The test is <= so that a trailing dot gets one more pass: for "a." start becomes 2, the size
    // of the text, and the empty label found there is refused.
    while (start <= text.size()) {
        std::size_t end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view label = text.substr(start, end - start);
        if (label.empty() || label.size() > 63) return false;
        if (label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return true;
}

namespace {

std::optional<int> port_of(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // With five characters at most, value cannot pass 99999, so the range can be tested after the
    // loop. " +80 " gives 80, while "000080" is refused for its length.
    if (text.empty() || text.size() > 5) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return value;
}

}  // namespace

std::vector<ServerEntry> read_server_list(std::string_view text) {
    std::vector<ServerEntry> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Start moves on before the first continue; otherwise a skipped line would be read again
        // without end.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t a = line.find(':');
        if (a == std::string_view::npos) continue;
        const std::size_t b = line.find(':', a + 1);
        if (b == std::string_view::npos) continue;
        const std::size_t c = line.find(':', b + 1);   // fields after the port are ignored
        ServerEntry e;
        e.name = std::string(line.substr(0, a));
        e.address = std::string(line.substr(a + 1, b - a - 1));
        // In "A:host:80:x" a is 1, b is 6 and c is 9, so the port is the 2 characters from
        // position 7, "80". Without a third colon it runs to the end of the line.
        const auto port = port_of(line.substr(b + 1, c == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : c - b - 1));
        if (e.name.empty() || !valid_host(e.address) || !port) continue;
        e.port = *port;
        out.push_back(std::move(e));
    }
    return out;
}

RecoveryReply read_recovery_reply(std::string_view message) {
    RecoveryReply r;
    constexpr std::string_view word = "errored";
    constexpr std::string_view word_and_blank = "errored ";
    if (message.find(word) != std::string_view::npos) {
        // The error is tested first and found anywhere: a server that words its error
        // differently still ends the wait. The first "errored " goes, wherever it stands.
        r.kind = RecoveryReply::error;
        r.shown = std::string(message);
        // When "errored" closes the message no blank follows it, so nothing is cut and the message
        // is shown whole; "errored no such name" is shown as "no such name".
        const std::size_t at = r.shown.find(word_and_blank);
        if (at != std::string::npos) r.shown.erase(at, word_and_blank.size());
    } else if (message == "checkeml") {
        r.kind = RecoveryReply::success;
    }
    return r;
}

AccountReply read_account_reply(std::string_view message) {
    if (message == "alreadyexists") return AccountReply::alreadyexists;
    if (message == "mail") return AccountReply::mail;
    if (message == "multiaccount") return AccountReply::multiaccount;
    if (message == "created") return AccountReply::created;
    return AccountReply::other;
}

}  // namespace screens
