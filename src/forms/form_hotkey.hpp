// Hotkeys marked in a caption with "&" ("E&xit the game" has the hotkey x).
//
// Captions are UTF-8; positions count characters, so the marked character is one whole
// character also when it is not ASCII.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace audioform {

// The character right after the first "&", as written (an upper-case letter stays upper case);
// none when the caption has no "&" or its first "&" is its last character.
std::optional<std::string> marked_character(std::string_view caption);

// The key letter of the first character of `text`: 'a' to 'z' for a letter (either case),
// '0' to '9' for a digit; none for anything else (punctuation, a blank, a letter outside a to z,
// the empty text).
std::optional<char> key_letter(std::string_view text);

// The name of the key constant for a key letter: "K_a" ... "K_z", "K_0" ... "K_9".
std::string key_constant(char letter);

// The caption as shown and spoken: every "&" removed.
std::string without_marks(std::string_view caption);

}  // namespace audioform
