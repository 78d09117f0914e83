// The other players' positions (channel 5): "update_player x y z map name" moves a listed
// player; a message with a number no double holds is dropped.
#include <string_view>
#include <vector>

#include "host/host.hpp"
#include "net/dispatch.hpp"
#include "net/fields.hpp"

namespace net {

namespace {

using host::client;

void player_position(const ChannelMessage& m) {
    Fields fields;
    const std::vector<std::string_view>& f = fields.of(m.text);
    if (f.size() <= 5 || f[0] != "update_player") return;
    const auto x = server_number(f[1]), y = server_number(f[2]), z = server_number(f[3]);
    if (!x || !y || !z) return;
    static const py::handle update_f = host::name("update_player_coordinates");
    host::call_with(client().get(update_f), host::text(f[5]), *x, *y, *z, host::text(f[4]));
}

}  // namespace

QL_NET_CHANNEL(protocol::to_client::position_channel, &player_position);

}  // namespace net
