/*
 * Turns the inventory text, one "name=amount" line per item, into the answers the inventory
 * screens need, and builds the new text when it changes. Nothing is kept between calls: each
 * function splits the text it is given and reads the lines through item_of. Positions count every
 * line of the text, also those without "=", so a position from cycle_step or line_of fits use_line
 * on the same text. Functions that must calculate with amounts give back nothing when one cannot
 * be read, so a caller can stop before it stores anything.
 */
#include "screens/ingame/inventory_text.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>

#include "protocol/message_text.hpp"
#include "protocol/protocol_words.hpp"
#include "protocol/split.hpp"

namespace ingame {

namespace {

using protocol::split;

// Views into the line it was read from: an Item is valid only as long as the inventory text behind
// it.
struct Item {
    std::string_view name;
    std::string_view amount;
    bool separated = false;   // the line holds "="
};

// The name ends at the first "=" and the amount at the second, if there is one: "gold=5=7" gives
// "gold" and "5". A line without "=" is all name, with an empty amount and `separated` false.
Item item_of(std::string_view line) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return {line, {}, false};
    const std::string_view rest = line.substr(eq + 1);
    return {line.substr(0, eq), rest.substr(0, rest.find('=')), true};
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A whole number as the host reads one: blanks around it and a sign allowed.
std::optional<long long> whole(std::string_view s) {
    // from_chars takes a minus but no plus, so one plus is removed by hand; a second one is
    // refused. " +12 " gives 12 and "++5" nothing.
    s = trimmed(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be used up: "12a" stops at the "a" and is refused, as is a number too
    // large for long long.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Stricter than whole(): no blanks and no plus, and a lone "-" fails. The digits are only checked,
// not converted, so their count has no limit.
bool whole_number_text(std::string_view s) {
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Puts the line feed between lines only, which keeps the form of g.inv; no lines give an empty
// text.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

std::string line_text(const Item& it) {
    std::string s(it.name);
    s += '=';
    s += it.amount;
    return s;
}

}  // namespace

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> inventory_lines(std::string_view inv) { return split(inv, "\n"); }

// Broken JSON or a document that is no object gives nothing, while an empty object gives an empty
// inventory. The ordered type keeps the items in the message's order: {"gold":5,"apple":"3"}
// becomes "gold=5", then "apple=3".
std::optional<std::string> inventory_from_json(std::string_view message) {
    const auto doc = nlohmann::ordered_json::parse(message, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    std::vector<std::string> lines;
    for (const auto& [key, value] : doc.items()) {
        // Such a key would be read back as another name or as two lines, so the item is left out.
        if (key.find_first_of("=\n") != std::string::npos) continue;
        std::string amount;
        if (value.is_number_integer()) {
            amount = value.dump();
        } else if (value.is_string() && whole_number_text(value.get_ref<const std::string&>())) {
            amount = value.get<std::string>();
        } else {
            continue;
        }
        lines.push_back(key + "=" + amount);
    }
    return join_lines(lines);
}

Step cycle_step(std::string_view inv, long long position, bool forward) {
    const std::vector<std::string_view> lines = inventory_lines(inv);
    const long long n = static_cast<long long>(lines.size());
    Step s;
    // A position far outside (only a start value can make one) steps without overflowing.
    if (position > n + 1) position = n + 1;
    if (position < -2) position = -2;
    // One step past either end wraps round. With three lines, forward from 2 makes 3 and becomes
    // 0; backward from 0 makes -1 and becomes 2.
    s.position = forward ? position + 1 : position - 1;
    if (s.position >= n) {
        s.position = 0;
    } else if (s.position < 0) {
        s.position = n - 1;
    }
    if (inv.empty()) {
        s.spoken = "No items";
        return s;
    }
    const Item it = item_of(lines[static_cast<std::size_t>(s.position)]);
    // The position has moved all the same; with `spoken` empty, cycle_inv says nothing.
    if (!it.separated) return s;
    s.spoken = std::string(it.name) + ": " + std::string(it.amount) + ". " +
               std::to_string(s.position + 1) + "/" + std::to_string(n);
    return s;
}

// The checks run from the whole text down to the single line, so the index is known to be in range
// before it is used. Only `send` carries a name, and it goes out untrimmed.
Use use_line(std::string_view inv, long long position) {
    if (inv.empty()) return {Use::no_items, {}};
    if (position < 0) return {Use::bad_position, {}};
    const std::vector<std::string_view> lines = inventory_lines(inv);
    if (position >= static_cast<long long>(lines.size())) return {Use::past_the_end, {}};
    const std::string_view name = item_of(lines[static_cast<std::size_t>(position)]).name;
    if (name.empty()) return {Use::nothing, {}};
    return {Use::send, std::string(name)};
}

std::optional<std::string> give(std::string_view inv, std::string_view item, long long amount) {
    if (item.empty()) return std::string(inv);
    std::vector<std::string> lines;
    bool matched = false;
    // An empty inventory is given as no lines at all, so a first item does not end up behind an
    // empty line.
    for (std::string_view line : inv.empty() ? std::vector<std::string_view>{}
                                             : inventory_lines(inv)) {
        const Item it = item_of(line);
        if (it.name != item) {
            lines.emplace_back(line);
            continue;
        }
        matched = true;
        const auto had = whole(it.amount);
        if (!had || !it.separated) return std::nullopt;
        long long now = 0;
        if (__builtin_add_overflow(*had, amount, &now)) return std::nullopt;
        // An item that is used up loses its line: "gold=5" with -5 makes 0 and is dropped, with -2
        // it stays as "gold=3".
        if (now <= 0) continue;
        lines.push_back(std::string(item) + "=" + std::to_string(now));
    }
    if (!matched) lines.push_back(std::string(item) + "=" + std::to_string(amount));
    return join_lines(lines);
}

std::optional<long long> count_total(std::string_view inv) {
    long long sum = 0;
    if (inv.empty()) return sum;
    for (std::string_view line : inventory_lines(inv)) {
        if (line.empty()) continue;
        const Item it = item_of(line);
        const auto v = it.separated ? whole(it.amount) : std::nullopt;
        // One unreadable amount, a line without "=" or a sum that overflows voids the total; only
        // empty lines are passed over.
        if (!v || __builtin_add_overflow(sum, *v, &sum)) return std::nullopt;
    }
    return sum;
}

std::vector<Entry> menu_entries(std::string_view inv) {
    std::vector<Entry> out;
    for (std::string_view line : inventory_lines(inv)) {
        const Item it = item_of(line);
        if (!it.separated) continue;
        // line_of trims names in the same way, so the name stored here finds its line again.
        const std::string name(trimmed(it.name));
        out.push_back({name, name + ": You have " + std::string(trimmed(it.amount)) + "."});
    }
    return out;
}

std::size_t item_count(std::string_view inv) {
    std::size_t n = 0;
    for (std::string_view line : inventory_lines(inv)) n += line.empty() ? 0 : 1;
    return n;
}

// Gives the index among all lines, not among the menu entries, because `invpos` counts lines. The
// first match wins.
std::optional<std::size_t> line_of(std::string_view inv, std::string_view name) {
    const std::vector<std::string_view> lines = inventory_lines(inv);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Item it = item_of(lines[i]);
        if (it.separated && trimmed(it.name) == name) return i;
    }
    return std::nullopt;
}

Reordered reorder(std::string_view inv, const std::vector<std::string>& entry_names) {
    std::vector<Item> items;
    for (std::string_view line : inventory_lines(inv)) {
        const Item it = item_of(line);
        if (it.separated) items.push_back(it);
    }
    // Each line can be used once, so two entries of the same name take two different lines, in
    // their order in the text.
    std::vector<bool> taken(items.size(), false);
    std::vector<std::string> lines;
    for (const std::string& name : entry_names) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (taken[i] || trimmed(items[i].name) != name) continue;
            taken[i] = true;
            lines.push_back(line_text(items[i]));
            break;
        }
    }
    // Items that the menu did not list are kept, after the others: a, b, c with the entries c, a
    // becomes c, a, b.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!taken[i]) lines.push_back(line_text(items[i]));
    }
    Reordered r;
    r.inv = join_lines(lines);
    std::string ended;
    // The message ends every line with a line feed, the last one too, unlike `r.inv`.
    for (const std::string& l : lines) ended += l + "\n";
    r.message = protocol::message(protocol::word::invdata, {ended});
    return r;
}

}  // namespace ingame
