// Voice chat as the rest of the client reaches it: the microphone senders (voice_capture), the
// voices of the other players (voice_reception) and the first kind's playback (voice_chat).
//
// Operations defined in the client namespace here:
//   buffer_audio(data)   one Opus packet of channel 7: decoded and queued; 20 frames start a
//                        batch on the voice output stream `pstream2`
#pragma once

#include <pybind11/pybind11.h>

namespace voice {

// Starts record_voice on a worker. Only one sender reads the microphone at a time: a new one
// waits for the one before it, which ends at its next frame.
void start_recorder();

// Whether a microphone stream is open.
bool has_microphone();

// Makes a player's voice buffer, source and decoder where missing and has the voice worker
// serve the player's queue (through the client's `handle_voicechat_data2`, when it has one).
void start_voice_playback(pybind11::object player);

// Takes the player off the voice worker (waiting, a bounded time, until the worker is not
// serving it) and then frees its source, buffer and decoder. False when the worker still
// serves it after the wait: its objects are kept then, as a leak is better than freeing what
// the worker still uses.
bool release_voice_playback(pybind11::handle player);

// Whether voice comes in: a packet was queued for a player the voice worker serves in the last
// second (any thread).
bool voice_coming_in();

// The listener's volume for the players named `name` in g.playervolumes has changed (GIL held):
// their next batch is played at it.
void volume_changed(pybind11::handle name);

// For the world tick's idle clear of a player's queue, with the GIL and the player's voice_lock
// held: false when the voice worker has just started a batch for the player (the player's
// timer is restarted now, and the queue is to be left); otherwise the worker forgets what it
// had queued for the player, and the caller empties the queue.
bool voice_queue_clearable(pybind11::handle player);

}  // namespace voice
