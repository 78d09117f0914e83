// The voice objects join the module load at their two steps, as every subsystem's definers do:
// step 7 makes the decoder, the first audio-library instance and the two voice streams, step 22
// the encoder and the audio output test (voice/audio_objects.hpp).
#include "host/load_steps.hpp"
#include "voice/audio_objects.hpp"

QL_AT_LOAD_STEP(7, 100, &voice::load_step7);
QL_AT_LOAD_STEP(22, 100, &voice::load_step22);
