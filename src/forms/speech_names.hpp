// How a control speaks one character: the mask of a secure input, the names of blanks and
// punctuation, "Cap " before a capital, and silence while keyboard echo is off.
#pragma once

#include <optional>

#include "forms/control_fields.hpp"

namespace forms {

// The name of a character that has one ("Space", "Dot", ...), else unset.
std::optional<Text> character_name(const Text& character);

// The spoken form of `character`; with ignore_echo false it is empty while echo is off.
Text spoken_character(const ControlFields& c, Outside& out, const Text& character,
                      bool ignore_echo);

// The mask of a secure input in place of the character, else the character itself.
Text appropriate_character(const ControlFields& c, const Text& character);

// Text as a secure input may speak it: one mask character per character.
Text masked(const ControlFields& c, const Text& text);

}  // namespace forms
