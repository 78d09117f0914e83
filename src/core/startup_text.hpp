// Fixed texts and small decisions of the start-up sequence, as plain C++.
#pragma once

#include "core/file_io.hpp"   // create_file_if_missing

#include <string>
#include <string_view>

namespace core {

// The audio library's configuration: six lines joined by line feeds, no line end after the last.
extern const char* const kAudioConfigText;

struct WindowTitles {
    std::string shown;    // given to the game window
    std::string stored;   // kept in g.wtitle
};
WindowTitles window_titles(std::string_view version, bool developer);

// A listener gain the audio library accepts: a finite number, not below 0.
bool usable_gain(double gain);

// The web server's base address joined with a path that starts with "/".
std::string web_address(std::string_view base, std::string_view path);


}  // namespace core
