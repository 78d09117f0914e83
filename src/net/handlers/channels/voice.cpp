// The voice packets: the first kind's audio (channel 7) goes to the voice chat's buffer when
// the client defines one, the second kind's (channel 8: a name, one blank, one Opus packet)
// waits in g.vcdata2 for the voice worker.
#include "host/host.hpp"
#include "net/dispatch.hpp"

namespace net {

namespace {

void first_voice(const ChannelMessage& m) {
    host::call_if_defined("buffer_audio", m.message);
}

void second_voice(const ChannelMessage& m) {
    host::gset("vcdata2", py::reinterpret_borrow<py::object>(m.message));
}

}  // namespace

QL_NET_CHANNEL(protocol::to_client::voice_audio_channel, &first_voice);
QL_NET_CHANNEL(protocol::to_client::voice2_audio_channel, &second_voice);

}  // namespace net
