/*
 * Turns the raw texts that the menu screens get from the server or the host into items, fields and
 * positions, without touching the host or keeping state between calls. The parsers cut their text
 * at fixed separators and check the number of pieces before indexing, so a text that is too short
 * gives no value or no item. The menu, launch and input parsers copy what they keep into strings,
 * while a zone record only points into the text it was read from.
 */
#include "screens/ingame/menu_text.hpp"

#include <cstdlib>

#include "protocol/message_text.hpp"
#include "protocol/numbers.hpp"
#include "protocol/protocol_words.hpp"
#include "protocol/split.hpp"

namespace ingame {

namespace {

using protocol::split;

std::string with_blanks(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size();) {
        if (field.substr(i, protocol::space_mark.size()) == protocol::space_mark) {
            out += ' ';
            i += protocol::space_mark.size();
        } else {
            out += field[i++];
        }
    }
    return out;
}

// The bytes of the first character of a UTF-8 text (one byte for anything that is not a lead
// byte of a longer sequence).
std::string_view first_character(std::string_view s) {
    if (s.empty()) return s;
    const unsigned char c = static_cast<unsigned char>(s[0]);
    // The largest bound is tested first because a byte such as 0xF0 also passes the lower ones.
    // For example, 0xC3 gives 2 bytes, and a stray 0x80 gives 1.
    const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return s.substr(0, n);
}

}  // namespace

std::optional<std::vector<MenuItem>> server_menu_items(std::string_view items) {
    if (items.size() < 2 || items == "<" || items == "<\t\t0" || items == "<0") {
        return std::nullopt;
    }
    const std::vector<std::string_view> fields = split(items, "\t");
    if (fields.size() < 2) return std::nullopt;
    std::vector<MenuItem> out;
    for (std::string_view field : fields) {
        if (field.empty()) continue;
        const std::vector<std::string_view> parts = split(field, "<");
        if (parts.size() < 2) continue;
        out.push_back({std::string(parts[0]), std::string(parts[1])});
    }
    // The list can be empty and still be a value: "a\tb" has two fields but no "<", so the result
    // is a menu without items.
    return out;
}

std::optional<LaunchMenu> parse_launchmenu(std::string_view message) {
    const std::vector<std::string_view> f = split(message, " ");
    if (f.size() < 4) return std::nullopt;
    LaunchMenu m;
    m.title = with_blanks(f[1]);
    m.answer = with_blanks(f[2]);
    // Built from the raw fields, not from title and answer, because the message still holds the
    // marks that with_blanks replaces.
    const std::string head = "launchmenu " + std::string(f[1]) + " " + std::string(f[2]) + " ";
    m.items = protocol::replace_every(message, head, "");
    m.store_field = std::string(f.back());
    return m;
}

std::optional<InputFields> parse_input(std::string_view message) {
    const std::string head = "input " + std::string(protocol::input_separator);
    if (message.substr(0, head.size()) != head) return std::nullopt;
    const std::vector<std::string_view> f =
        split(message.substr(head.size()), protocol::input_separator);
    InputFields in;
    std::string* slots[] = {&in.mode,       &in.maxlength, &in.autosend,
                            &in.keypresses, &in.sendtext,  &in.text};
    // A field that is present but empty still overwrites its default. The bound of 6 keeps extra
    // fields from running past the slots.
    for (std::size_t i = 0; i < f.size() && i < 6; ++i) *slots[i] = std::string(f[i]);
    return in;
}

std::vector<MenuItem> teleporter_items(std::string_view items) {
    std::vector<MenuItem> out;
    for (std::string_view entry : split(items, "[]")) {
        const std::vector<std::string_view> parts = split(entry, ":");
        if (parts.size() < 2) continue;
        out.push_back({std::string(parts[0]), std::string(parts[1])});
    }
    return out;
}

std::optional<ZoneRecord> zone_record(std::string_view record) {
    const std::vector<std::string_view> f = split(record, ":");
    if (f.size() < 7) return std::nullopt;
    const auto x = protocol::read_decimal(f[0]), y = protocol::read_decimal(f[2]),
               z = protocol::read_decimal(f[4]);
    if (!x || !y || !z) return std::nullopt;
    // The text members are views into `record`, so the caller must keep that text alive while
    // using them.
    return ZoneRecord{*x, *y, *z, f[0], f[2], f[4], f[6]};
}

// Applying this twice differs from applying it once: "Big Tom's" gives "BigTom s", and the next
// pass gives "BigToms".
std::string rewritten_entry(std::string_view entry) {
    std::string out;
    for (char c : entry) {
        if (c == ' ') continue;
        out += c == '\'' ? ' ' : c;
    }
    return out;
}

// Starting after `position` lets a repeated letter step through the matches. The second loop
// covers the entry at `position` too, so a sole match finds itself. Two characters typed together
// match nothing.
std::optional<std::size_t> letter_search(const std::vector<std::string>& entries,
                                         std::size_t position, std::string_view typed) {
    auto starts = [&](std::size_t i) {
        return !entries[i].empty() && first_character(entries[i]) == typed;
    };
    for (std::size_t i = position + 1; i < entries.size(); ++i) {
        if (starts(i)) return i;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (starts(i)) return i;
    }
    return std::nullopt;
}

}  // namespace ingame
