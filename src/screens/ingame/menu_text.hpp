// The plain text rules of the menus the game server defines: the item texts of its menus and
// of its teleporter menu, the "launchmenu" and "input" messages, the records of the zone menu
// and the entries of the all-players list.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ingame {

struct MenuItem {
    std::string text;   // spoken
    std::string id;     // the item's name, sent back to the server
};

// The items of a server menu's item text: fields cut at TAB, each field cut at "<" into the
// spoken text and the id (further pieces ignored); an empty field or one without "<" makes no
// item. No value for a text that opens no menu: the empty text, "<", "<" with two TABs and
// "0", "<0", anything shorter than two characters, and a text of one field (no TAB).
std::optional<std::vector<MenuItem>> server_menu_items(std::string_view items);

// A "launchmenu" message: its title and answer word (second and third fields, "[SPCE]" read as
// a blank), the item text (the message without every "launchmenu <title> <answer> " as it
// arrived) and the last field, which says store mode when it reads as 1. No value for a
// message of fewer than four blank-separated fields.
struct LaunchMenu {
    std::string title;
    std::string answer;
    std::string items;
    std::string store_field;
};
std::optional<LaunchMenu> parse_launchmenu(std::string_view message);

// The six fields of an "input" message ("input +=1" and the fields joined by "+=1"); a field
// the message leaves out keeps the prompt's default ("0", "-1", "0", "-1", "server_box",
// "enter text"). No value for a message that does not begin with "input +=1".
struct InputFields {
    std::string mode = "0";
    std::string maxlength = "-1";
    std::string autosend = "0";
    std::string keypresses = "-1";
    std::string sendtext = "server_box";
    std::string text = "enter text";
};
std::optional<InputFields> parse_input(std::string_view message);

// The items of a teleporter menu: entries cut at "[]", each cut at ":" into the spoken text
// and the name; an entry without ":" makes no item.
std::vector<MenuItem> teleporter_items(std::string_view items);

// A zone record "x:_:y:_:z:_:name[:...]": the point is fields 0, 2 and 4, the name field 6.
// No value for a record of fewer than seven fields or whose point is not three numbers.
struct ZoneRecord {
    double x = 0, y = 0, z = 0;
    std::string_view x_text, y_text, z_text;
    std::string_view name;
};
std::optional<ZoneRecord> zone_record(std::string_view record);

// An entry of the all-players list as each pass rewrites it: every blank removed, then every
// apostrophe turned into a blank.
std::string rewritten_entry(std::string_view entry);

// The letter search of the all-players list: the first entry after `position` whose first
// character is the whole typed text, else the first such entry from the top; no value when
// none starts so (the position then goes to the first entry).
std::optional<std::size_t> letter_search(const std::vector<std::string>& entries,
                                         std::size_t position, std::string_view typed);

}  // namespace ingame
