// The inventory (channel 19): a JSON object of the items and their amounts becomes the text of
// g.inv; a message that is no JSON object leaves it as it is.
#include "host/host.hpp"
#include "net/dispatch.hpp"
#include "screens/ingame/inventory_text.hpp"

namespace net {

namespace {

void inventory(const ChannelMessage& m) {
    if (const auto inv = ingame::inventory_from_json(m.text)) host::gset("inv", py::str(*inv));
}

}  // namespace

QL_NET_CHANNEL(protocol::to_client::inventory_channel, &inventory);

}  // namespace net
