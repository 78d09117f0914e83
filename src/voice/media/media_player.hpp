// The media player of the video audio, and the one field that holds it.
//
// MediaPlayer(address, start_ms=0) on the client module is a libVLC media player for one
// stream address: play(), pause() (toggles), stop(), release(), set_time(ms), get_time(),
// is_playing(), on_end(callable) (called on libVLC's event thread when the media ends). Every
// call after release() does nothing. The libVLC instance is made at the first player, with the
// options of the configuration key "media_options" (blank-separated; "--no-video" when unset).
//
// g.media_player is swapped under one lock with a generation number: every switch of the video
// (and every stop) takes a new generation on the main thread, and a switch that finishes after a
// newer one was asked for releases the player it made instead of storing it, so no player is
// released twice or left playing without a reference.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>

namespace voice {

// A new generation: from now on only a switch holding it may store a player.
std::uint64_t begin_media_switch();

// True while `generation` is the newest: no newer switch and no stop was asked for since.
bool is_current(std::uint64_t generation);

// For a switch of `generation`: the player g.media_player held, with the field left None; None
// when there was none, and no value when a newer generation was asked for meanwhile.
std::optional<pybind11::object> take_media(std::uint64_t generation);

// Stores `player` in g.media_player when `generation` is still the newest (and, with
// `first_entry`, sets g.video_index to 0 at the same time); false otherwise.
bool store_media(std::uint64_t generation, pybind11::object player, bool first_entry);

// Stops and releases a player (any object with stop and release); failures are dropped.
void drop_player(pybind11::object player);

// Ends the video audio: a new generation, and the held player stopped, released and dropped.
void stop_media_player();

}  // namespace voice
