// The rules that keep a name from outside (a server message, a stored setting) from becoming a
// path outside its folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// A plain file name: one entry of its folder, named only by ASCII letters, digits, "_", "-" and
// "." (so no separator, drive, blank, control character or NUL byte), and not empty or made of
// dots alone.
bool plain_file_name(std::string_view name);

// The language file of `name` in the folder "lang": "lang/" + name + ".lng" for a plain file
// name, no value for any other.
std::optional<std::string> language_file_path(std::string_view name);

// A name that stays one entry of its folder whatever its letters (blanks included): not "."
// or "..", and no "/", backslash or NUL byte. A saved buffer's name, which becomes part of the
// name of its export file in "logs", must be one.
bool folder_entry_name(std::string_view name);

// A relative file name inside a folder, subfolders allowed: not empty, not absolute, no ".."
// anywhere, no drive or stream mark (":"), no backslash and no control character. A sound name
// from the server is played only when it is one.
bool relative_file_name(std::string_view name);

// The most bytes a file system keeps for the name of one file: the bound of a sound name.
inline constexpr std::size_t kFileNameBytes = 255;

// A sound name from the server that the client plays, keeps or names back to the server: a
// relative file name of at most kFileNameBytes bytes. A longer one names no file there is,
// and would be kept, sent back and logged whole each time it is met.
bool plain_sound_name(std::string_view name);

// A tile type from the server (a box of the map text, "addplatform", "updateplatform"): at most
// kFileNameBytes bytes, as a sound name, since every footstep, landing and wall sound of the box
// is named by it. Its letters are the map's own business, and it may be empty (a box of nothing).
constexpr bool plain_tile_type(std::string_view type) { return type.size() <= kFileNameBytes; }

}  // namespace protocol
