// Changing the video whose audio plays: one switch, on a worker of its own, for every way a
// video starts (a choice in the video search, the server's commands, the playlist going on when
// a video ends). Resolving the stream reaches the network, so it never runs on the main thread.
//
// One player plays at a time: each switch takes a generation of the media player's field on the
// main thread (media_player.hpp), and a switch that a newer one (or a stop) overtook releases
// what it made instead of storing it. Only http and https streams are opened.
//
// One switch runs at a time, on one worker: a switch asked for while another runs waits in a
// slot of one, where a newer one replaces it, so a burst of switches runs the first and the
// last. The running switch's resolver is told to give up as soon as the switch is overtaken
// (the resolver's `stop_when`, where it has one), so at most one resolver program runs, and the
// newest video follows at once.
#pragma once

#include <cstdint>
#include <string>

namespace voice {

struct VideoSwitch {
    std::string address;            // the video's address, handed to the stream resolver
    bool take_old = true;           // the worker stops and releases the player held first
    bool first_entry = false;       // g.video_index becomes 0 as the new player is stored
    bool announce_first = false;    // "youtubeurl <address>" before the stream is resolved
    bool announce_after = false;    // "youtubeurl <address>" once the new player plays
    bool report_end = false;        // the end of its media sets g.youtubeend (youtubeend)
    long long start_ms = 0;         // where the playback starts
    const char* failure = nullptr;  // spoken when the switch fails, or nothing
};

// Asks for the switch under `generation` (from begin_media_switch, taken on the main thread): it
// runs on the video worker, started when none runs, after the switch that runs now; a switch
// still waiting is dropped for it. Call with the GIL held.
void start_video_switch(std::uint64_t generation, VideoSwitch s);

}  // namespace voice
