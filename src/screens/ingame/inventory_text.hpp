// The inventory text g.inv and the plain rules of everything that reads or writes it.
//
// The text is one line per item, the item's name, "=" and its amount as a whole number, lines
// joined by single line feeds with none after the last; the empty text is the empty inventory.
// Names are compared exactly (capitals and blanks count) and hold neither "=" nor a line feed.
// Every reader cuts the text at line feeds, then each line at "=": the first piece is the
// name, the second the amount, further pieces are ignored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ingame {

// The lines of the text, empty ones included ("" gives one empty line).
std::vector<std::string_view> inventory_lines(std::string_view inv);

// The inventory text of the server's channel-19 message, a JSON object of names and amounts, in
// the order of its keys. An item whose name holds "=" or a line feed, or whose amount is no
// whole number (a JSON whole number, or a text of one), is left out. No value when the message
// is no JSON object: the inventory then stays as it is.
std::optional<std::string> inventory_from_json(std::string_view message);

// One step of the reviewed line: the new position and what is spoken ("No items", the item
// with its place such as "sword: 1. 2/3", or nothing for a line without "=").
struct Step {
    long long position = 0;
    std::string spoken;   // empty: nothing is spoken
};
Step cycle_step(std::string_view inv, long long position, bool forward);

// What using the reviewed line comes to.
struct Use {
    enum Kind { no_items, bad_position, past_the_end, nothing, send } kind = nothing;
    std::string name;   // for send: the text before the line's first "="
};
Use use_line(std::string_view inv, long long position);

// g.inv with `amount` added to every line named `item` (a line that reaches 0 or less goes),
// or a new last line when none is named so. No value when an amount on a line of that name is
// no whole number. An empty item changes nothing.
std::optional<std::string> give(std::string_view inv, std::string_view item, long long amount);

// The sum of every amount; no value when an amount is no whole number (an empty line counts 0).
std::optional<long long> count_total(std::string_view inv);

// The inventory menu's entries: one per line with "=", name and amount trimmed of white space.
struct Entry {
    std::string name;
    std::string spoken;   // name, ": You have ", amount, "."
};
std::vector<Entry> menu_entries(std::string_view inv);

// The non-empty lines (what the menu's prompt counts).
std::size_t item_count(std::string_view inv);

// The index of the line of `inv` whose trimmed name is `name`, or no value.
std::optional<std::size_t> line_of(std::string_view inv, std::string_view name);

// The inventory after the menu's entries were moved: the lines whose trimmed names the entries
// carry, in the entries' order, then every other item line of `inv` (one the server added while
// the menu was open) in its own order. Each line is written as its name, "=" and its amount,
// exactly as they stand in `inv`; lines without "=" and empty lines go.
struct Reordered {
    std::string inv;       // joined by line feeds, none after the last
    std::string message;   // "invdata " and every line followed by a line feed
};
Reordered reorder(std::string_view inv, const std::vector<std::string>& entry_names);

// The text with white space (blanks, tabs, carriage returns, line feeds, ...) cut at both ends.
std::string_view trimmed(std::string_view s);

}  // namespace ingame
