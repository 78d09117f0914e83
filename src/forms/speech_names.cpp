/*
 * Turns characters and controls into the words that are spoken. A character goes first through
 * appropriate_character, which swaps in the mask of a secure box, and then through
 * spoken_character, which applies the echo setting, the name table and the capital prefix in that
 * order. masked makes the same swap for longer text.
 */
#include "forms/speech_names.hpp"

#include <array>
#include <utility>

namespace forms {

namespace {

constexpr std::array<std::pair<char32_t, const char32_t*>, 32> kNames{{
    {U' ', U"Space"},          {U'\n', U"Line Feed"},      {U'-', U"Dash"},
    {U'.', U"Dot"},            {U',', U"Comma"},           {U'@', U"At"},
    {U'>', U"Greater"},        {U';', U"Semi"},            {U':', U"Colon"},
    {U'\'', U"Tick"},          {U'<', U"Less"},            {U'_', U"Underscore"},
    {U'+', U"Plus"},           {U'=', U"Equals"},          {U'!', U"Bang"},
    {U'"', U"Quote"},          {U'\\', U"Backslash"},      {U'/', U"Slash"},
    {U'$', U"Dollars"},        {U'%', U"Percent"},         {U'^', U"Carret"},
    {U'&', U"And"},            {U'*', U"Star"},            {U'(', U"Left Paren"},
    {U')', U"Right Paren"},    {U'[', U"Left Bracket"},    {U']', U"Right Bracket"},
    {U'|', U"Bar"},            {U'?', U"Question Mark"},   {U'`', U"Grave"},
    {U'#', U"Number"},         {U'~', U"Tilda"},
}};

}  // namespace

std::optional<Text> character_name(const Text& character) {
    // Only a single character can have a name; a longer piece, such as a line break of two
    // characters, falls through to the capital test in spoken_character.
    if (character.size() != 1) return std::nullopt;
    for (const auto& [ch, name] : kNames) {
        if (ch == character[0]) return Text(name);
    }
    return std::nullopt;
}

Text spoken_character(const ControlFields& c, Outside& out, const Text& character,
                      bool ignore_echo) {
    if (c.echo_none && !ignore_echo) return {};
    if (auto name = character_name(character)) return *name;
    if (out.is_capital(character)) return U"Cap " + character;
    return character;
}

Text appropriate_character(const ControlFields& c, const Text& character) {
    return c.password_mask.empty() ? character : c.password_mask;
}

Text masked(const ControlFields& c, const Text& text) {
    if (c.password_mask.empty()) return text;
    Text r;
    for (std::size_t i = 0; i < text.size(); ++i) r += c.password_mask;
    return r;
}

Text type_to_name(const ControlFields& c) {
    Text name;
    switch (c.type) {
        case ct_button: name = U"Button"; break;
        case ct_list: name = U"List"; break;
        case ct_checkbox: name = U"Check box"; break;
        case ct_progress: name = U"Progress Bar"; break;
        case ct_status_bar: name = U"Status Bar"; break;
        case ct_input:
            name = c.multiline ? U"edit multi line" : U"Edit";
            // A mask wins over multiline, so a secure box of several lines is also called "edit
            // protected".
            if (!c.password_mask.empty()) name = U"edit protected";
            break;
        // A type without a name here keeps the empty text, and the state words below may then
        // stand alone.
        default: break;
    }
    if (!c.enabled) name += U" Unavailable";
    if (c.read_only) name += U" Read Only";
    return name;
}

Text decimal(Index n) {
    // to_string yields only ASCII digits and a minus sign, so each byte widens to one character
    // unchanged.
    const std::string s = std::to_string(n);
    return Text(s.begin(), s.end());
}

}  // namespace forms
