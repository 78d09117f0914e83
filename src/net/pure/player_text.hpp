// Plain work on the messages about the other players and the local player: the hearing box of
// an arrival or departure, and the removal of a command word from a notice's text.
#pragma once

#include <string>
#include <string_view>

namespace net {

struct Point {
    double x = 0, y = 0, z = 0;
};

// An arrival or departure at `at` is heard at its place when the listener `me` lies strictly
// within `reach` map units of it on each of the three axes.
bool within_hearing(const Point& me, const Point& at, double reach = 20.0);

// `text` with every occurrence of `word` removed, left to right in one pass (a word that the
// removal itself brings together is kept), as the text utilities' replace-all gives it.
std::string remove_every(std::string_view text, std::string_view word);

// `text` with its first occurrence of `word` removed (unchanged when there is none).
std::string remove_first(std::string_view text, std::string_view word);

}  // namespace net
