// Fuzz harness of the texts the lobby and the maker's web server send: the lobby wait's replies,
// the password-recovery reply, the server list, the version, run-count and fetched-file replies,
// and the names of the language folder's files. Any input is each of them in turn. Nothing may
// crash or hang, and what is read must agree with the text: a reply's rest is the text after
// its word, a server list entry has a name, a host and a port in range, a number reads back as
// its own digits, and a language name comes from a ".lng" file.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "screens/screen_text.hpp"
#include "web/web_text.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool starts(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

void check_wait_reply(std::string_view text) {
    using screens::WaitReply;
    const screens::WaitMessage m = screens::read_wait_reply(text);
    switch (m.kind) {
        case WaitReply::error: check(text == "error"); break;
        case WaitReply::banned: check(text == "banned"); break;
        case WaitReply::lobbyloggedin: check(text == "lobbyloggedin"); break;
        case WaitReply::relobby:
        case WaitReply::motd:
        case WaitReply::addlobbyplayer: {
            // The text after the word and its blank; a word alone is its own rest.
            const std::size_t blank = text.find(' ');
            check(m.rest == (blank == std::string_view::npos ? text : text.substr(blank + 1)));
            break;
        }
        case WaitReply::lobbynumber:
            check(starts(text, "lobbynumber "));
            check(m.second.find(' ') == std::string::npos);
            break;
        case WaitReply::other: break;
    }
}

void check_recovery(std::string_view text) {
    const screens::RecoveryReply r = screens::read_recovery_reply(text);
    // "errored" anywhere makes the error reply, shown without its first "errored ".
    const bool errored = text.find("errored") != std::string_view::npos;
    check((r.kind == screens::RecoveryReply::error) == errored);
    check((r.kind == screens::RecoveryReply::success) == (text == "checkeml"));
    if (errored) {
        std::string shown(text);
        const std::size_t at = shown.find("errored ");
        if (at != std::string::npos) shown.erase(at, 8);
        check(r.shown == shown);
    }
}

std::size_t lines_of(std::string_view text) {
    std::size_t n = 1;
    for (char c : text) n += c == '\n';
    return n;
}

void check_host(std::string_view text) {
    if (!screens::valid_host(text)) return;
    check(!text.empty() && text.size() <= 253);
    check(text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                 "0123456789.-") == std::string_view::npos);
    check(text.front() != '.' && text.front() != '-' && text.find("..") == std::string_view::npos);
}

void check_server_list(std::string_view text) {
    const std::vector<screens::ServerEntry> entries = screens::read_server_list(text);
    check(entries.size() <= lines_of(text));
    for (const screens::ServerEntry& e : entries) {
        check(!e.name.empty() && e.port >= 1 && e.port <= 65535);
        check(screens::valid_host(e.address));
        check(e.name.find('\n') == std::string::npos && e.name.find(':') == std::string::npos);
        check_host(e.address);
    }
}

void check_numbers(std::string_view text) {
    if (const auto n = web::parse_whole_number(text)) {
        // The value written out reads back as itself.
        char buf[32];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *n);
        check(ec == std::errc());
        check(web::parse_whole_number(std::string_view(buf, end - buf)) == n);
    }
    if (web::is_run_count(text)) {
        check(text.find_first_of("0123456789") != std::string_view::npos);
        check(text.find_first_not_of("0123456789 \t\r\n\v\f") == std::string_view::npos);
    }
    if (starts(text, "error: ")) check(web::fetch_failed(text));
    check(web::sound_pack_step(0, web::parse_whole_number(text), !text.empty(), false) !=
              web::PackStep::offer_missing || text.empty());
}

void check_addresses(std::string_view text) {
    const std::size_t cut = text.size() / 2;
    const std::string_view base = text.substr(0, cut), path = text.substr(cut);
    const std::string joined = web::join_address(base, path);
    check(joined.size() <= base.size() + path.size() + 1);
    check(joined.size() >= path.size() && joined.compare(joined.size() - path.size(),
                                                         path.size(), path) == 0);
    const std::string host = web::host_of(text);
    check(host.empty() || host.back() != '/');
    check(host.find("://") == std::string::npos || text.find("://") != text.rfind("://"));
    const std::string first = web::first_part(text);
    check(first.find(' ') == std::string::npos && starts(text, first));
}

void check_language_name(std::string_view name) {
    if (const auto lang = screens::language_of_file(name)) {
        check(name.size() >= 4 && name.substr(name.size() - 4) == ".lng");
        check(lang->find(".lng") == std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_wait_reply(text);
    check_recovery(text);
    check_server_list(text);
    check_numbers(text);
    check_addresses(text);
    check_language_name(text);
    check_host(text);
    (void)web::reply_fails(text);
    (void)screens::has_blank_or_break(text);

    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start <= text.size() && entries.size() < 64) {
        const std::size_t lf = text.find('\n', start);
        entries.emplace_back(text.substr(start, lf == std::string_view::npos ? lf : lf - start));
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    const std::string players = screens::players_text(entries);
    check(entries.empty() || players.find(entries.back()) != std::string::npos);
    check(screens::history_text(entries).size() >= entries.size());
    return 0;
}
