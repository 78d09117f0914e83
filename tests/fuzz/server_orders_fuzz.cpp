// Fuzz harness of what the server orders the in-game menus and the file writer with: the
// inventory object of channel 19 and the inventory text's readers, the server-menu,
// "launchmenu", "input", "editline", line-menu, teleporter and zone texts, the all-players
// list's entries and letter search, the ticket views' flag words, and the "writefile" path
// rule. Whatever the text, nothing may crash or hang, and what comes out must keep its form:
// the inventory text has one "=" a line, whole amounts and no line feed at its end, a reorder
// keeps every item, a reviewed line stays among the lines, a menu's title and answer hold no
// blank mark, the line an "editline" answer carries is the message's own, and a path the
// server may write has no part that leaves the working folder (nor one the record of the
// server's files names, whose text reads back as it was written). server_orders.dict gives the
// words and marks.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/pure/server_files.hpp"
#include "protocol/message_text.hpp"
#include "protocol/split.hpp"
#include "protocol/protocol_words.hpp"
#include "screens/ingame/inventory_text.hpp"
#include "screens/ingame/menu_text.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void check_inventory_form(std::string_view inv) {
    if (inv.empty()) return;
    check(inv.back() != '\n');
    for (std::string_view line : ingame::inventory_lines(inv)) {
        const auto eq = line.find('=');
        check(eq != std::string_view::npos && line.find('=', eq + 1) == std::string_view::npos);
        std::string_view amount = line.substr(eq + 1);
        if (!amount.empty() && amount.front() == '-') amount.remove_prefix(1);
        check(!amount.empty() && amount.find_first_not_of("0123456789") == std::string_view::npos);
    }
}

std::size_t item_lines(std::string_view inv) {
    std::size_t n = 0;
    for (std::string_view line : ingame::inventory_lines(inv)) {
        n += line.find('=') != std::string_view::npos ? 1 : 0;
    }
    return n;
}

void check_line_menus(std::string_view text);

void check_text(std::string_view text) {
    if (const auto inv = ingame::inventory_from_json(text)) {
        check_inventory_form(*inv);
    }
    std::vector<std::string> names;
    for (const ingame::Entry& e : ingame::menu_entries(text)) names.push_back(e.name);
    const ingame::Reordered r = ingame::reorder(text, names);
    check(r.inv.empty() || r.inv.back() != '\n');
    check(item_lines(r.inv) == item_lines(text));
    const long long n = static_cast<long long>(ingame::inventory_lines(text).size());
    for (long long from : {-3LL, -1LL, 0LL, 1LL, n, n + 5}) {
        for (bool forward : {true, false}) {
            const ingame::Step s = ingame::cycle_step(text, from, forward);
            check(s.position >= 0 && s.position < n);
        }
    }
    (void)ingame::use_line(text, 1);
    (void)ingame::give(text, "a", -1);

    if (const auto items = ingame::server_menu_items(text)) {
        for (const ingame::MenuItem& i : *items) {
            check(i.text.find('\t') == std::string::npos && i.id.find('\t') == std::string::npos);
            check(i.text.find('<') == std::string::npos && i.id.find('<') == std::string::npos);
        }
    }
    if (const auto l = ingame::parse_launchmenu(text)) {
        // Every blank mark of the title and the answer word became a blank.
        check(l->title.find(protocol::space_mark) == std::string::npos);
        check(l->answer.find(protocol::space_mark) == std::string::npos);
        check(l->items.size() <= text.size() && text.ends_with(l->store_field));
    }
    if (const auto in = ingame::parse_input(text)) {
        check(text.rfind("input +=1", 0) == 0);
        for (const std::string* f : {&in->mode, &in->maxlength, &in->autosend, &in->keypresses,
                                     &in->sendtext, &in->text}) {
            check(f->find(protocol::input_separator) == std::string::npos);
        }
    }
    check_line_menus(text);
    (void)ingame::teleporter_items(text);
    (void)ingame::zone_record(text);
    check(ingame::rewritten_entry(text).find('\'') == std::string::npos);

    if (const auto order = net::file_order(text)) check(!order->path.empty());
    if (const auto parts = net::server_file_parts(text)) {
        check(!parts->empty());
        for (const std::string& p : *parts) {
            check(!p.empty() && p != "." && p != "..");
            check(p.find_first_of(std::string("/\\:\0", 4)) == std::string::npos);
        }
    }
    // The record of the server's files: every path it names stays inside the working folder,
    // and what is written of it reads back the same.
    const auto recorded = net::read_server_files_record(text);
    for (const auto& [path, size] : recorded) {
        check(!path.empty() && path.front() != '/' && path.find('\0') == std::string::npos);
        check(path.front() != '.' && path.find("/.") == std::string::npos);
    }
    check(net::read_server_files_record(net::server_files_record(recorded)) == recorded);
}

// "editline" and the line menus ("menueditline", "menudeleteline", "menuwand", "plmenu"): the
// answer carries the message's line as it came, and the menu's lines are the message's text
// after its word, cut at line feeds.
void check_line_menus(std::string_view text) {
    const std::string payload = protocol::remove_first(text, "editline ");
    const std::string answer = protocol::editline_answer(payload, "new value");
    const std::string sep(protocol::editline_separator);
    check(answer.rfind("editline" + sep + " ", 0) == 0);
    check(answer.compare(answer.size() - 9 - sep.size(), std::string::npos, sep + "new value") == 0);
    check(answer.find(payload) != std::string::npos);

    const std::string body = protocol::remove_first(text, "menueditline ");
    const auto lines = protocol::split(body, "\n");
    std::size_t total = lines.size() - 1;
    for (std::string_view l : lines) {
        check(l.find('\n') == std::string_view::npos);
        total += l.size();
    }
    check(total == body.size());

    // The all-players list: each entry as a pass rewrites it, and the letter search over them.
    std::vector<std::string> entries;
    for (std::string_view l : lines) {
        const std::string e = ingame::rewritten_entry(l);
        check(e.find('\'') == std::string::npos);
        check(e.size() + static_cast<std::size_t>(std::count(l.begin(), l.end(), ' ')) == l.size());
        entries.push_back(e);
        if (entries.size() == 64) break;
    }
    for (std::size_t from : {std::size_t(0), entries.size() / 2, entries.size()}) {
        for (std::string_view typed : {std::string_view(text.substr(0, 1)), std::string_view("a")}) {
            if (const auto at = ingame::letter_search(entries, from, typed)) {
                check(*at < entries.size() && entries[*at].rfind(typed, 0) == 0);
            }
        }
    }
    if (const auto flag = protocol::flag_word(text)) {
        check(text.size() == (*flag ? 4 : 5));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_text(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
