// The world tick's own OpenAL work on the other players' voices: a buffer and a source for every
// listed player, the idle clear of the voice queues, and the zone effect (reverb, echo or EAX
// reverb) that follows the listener's region. The calls reach the process's current context,
// the one the sound layer opened; without one, names stay 0 and nothing happens.
#pragma once

#include <pybind11/pybind11.h>

#include <AL/al.h>

namespace voice {

// The OpenAL name held in a player's field (a number, or an object with a `value`).
ALuint al_name(pybind11::handle v);

// Gives every player in g.players that lacks one a voice buffer and a voice source, and does
// the idle clear and the zone effects of every player. False when a new effect was made: the
// tick then ends for this call (every player still has its sources).
bool tend_voices();

}  // namespace voice
