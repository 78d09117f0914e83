// Fuzz harness of what the server orders the in-game menus and the file writer with: the
// inventory object of channel 19 and the inventory text's readers, the server-menu,
// "launchmenu", "input", teleporter and zone texts, and the "writefile" path rule. Whatever the
// text, nothing may crash or hang, and what comes out must keep its form: the inventory text
// has one "=" a line, whole amounts and no line feed at its end, a reorder keeps every item, a
// reviewed line stays among the lines, and a path the server may write has no part that leaves
// the working folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/pure/server_files.hpp"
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
    (void)ingame::parse_launchmenu(text);
    (void)ingame::parse_input(text);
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_text(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
