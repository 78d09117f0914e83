// The voice chat that the server relays: the first kind, every speaker through one decoder and
// the voice output stream, switched by the server; and the second kind, each speaker queued on
// their own and played on their own 3-D source by a playback thread of theirs.
//
// Operations defined in the client namespace:
//   buffer_audio(data)          one Opus packet of channel 7: decoded and queued; 20 frames start
//                               a batch on the voice output stream `pstream2`
//   play_for_voicechat2()       takes the packet waiting in g.vcdata2 (channel 8: the speaker's
//                               name, a blank, one Opus packet) into that player's voice queue
//   handle_voicechat_data2(p)   the body of player p's voice playback thread; it ends when
//                               p.voice_stop is true (or a pass fails)
//   start_voice_playback(p)     makes p's voice buffer, source and decoder where missing (as a
//                               spawn does), starts that thread and keeps it in p.voice_thread
//   record_voice()              the microphone sender: one Opus packet per 40 ms frame,
//                               unreliable on channel 5, while g.recording is true
#pragma once

#include <pybind11/pybind11.h>

namespace voice {

// Starts record_voice on a worker. Only one recorder reads the microphone at a time: a new one
// waits for the one before it, which ends at its next frame.
void start_recorder();

// Whether a microphone stream was opened at load.
bool has_microphone();

// Makes a player's voice buffer, source and decoder where missing and starts the player's voice
// playback thread, kept in its `voice_thread` (the thread runs while `voice_stop` is false).
void start_voice_playback(pybind11::object player);

// Stops a player's voice playback (sets `voice_stop`, waits for the thread a bounded time) and
// then frees its source, buffer and decoder. False when the thread is still running after the
// wait: its objects are kept then, as a leak is better than freeing what a thread still uses.
bool release_voice_playback(pybind11::handle player);

}  // namespace voice
