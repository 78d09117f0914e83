// The sounds of the data channels: a one-shot sound at a place of the current map (channel 3:
// "name x y z map") and the moving sounds (channel 4: "createmsound", "createmsound2",
// "updatemsound", "destroymsound"), whose channel also carries the ticket views
// (ticket_views.hpp). A sound is named by a plain sound name; a message with a number no double
// holds is dropped.
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"
#include "net/dispatch.hpp"
#include "net/handlers/channels/ticket_views.hpp"
#include "net/pure/screen_words.hpp"
#include "protocol/file_names.hpp"
#include "protocol/split.hpp"

namespace net {

namespace {

using host::client;
using host::equal;
using host::gattr;
using protocol::split;
namespace ch = protocol::to_client;

bool sound_number(std::string_view field) {
    return client().call("is_sound_number", host::text(field)).cast<bool>();
}

void one_shot_sound(const ChannelMessage& m) {
    const std::vector<std::string_view> f = split(m.text, " ");
    if (f.size() < 5 || !sound_number(f[1]) || !sound_number(f[2]) || !sound_number(f[3])) {
        return;
    }
    if (f.size() != 5) return;
    if (!equal(host::text(f[4]), gattr("mapname"))) return;
    if (!equal(gattr("sleepmode"), py::int_(-1))) return;
    if (f[0].empty() || f[0] == "hazard" || f[0] == "air") return;
    if (!protocol::plain_sound_name(f[0])) return;
    const auto x = server_number(f[1]), y = server_number(f[2]), z = server_number(f[3]);
    if (!x || !y || !z) return;
    py::object me = gattr("me");
    py::object theta = client().call("calculate_theta", gattr("facing"));
    gattr("p").attr("play_3d")(py::str(std::string(f[0]) + ".ogg"), me.attr("x"), me.attr("y"),
                               me.attr("z"), *x, *y, *z, theta, false);
}

void moving_sound(const ChannelMessage& m) {
    const bool ticket = m.text.find(protocol::ticket_separator) != std::string_view::npos;
    const std::string_view separator = ticket ? protocol::ticket_separator : " ";
    const std::vector<std::string_view> f = split(m.text, separator);
    const std::string_view word = f[0];
    // A moving sound names its sound in field 2 (empty: it plays nothing).
    if ((word == "createmsound" || word == "createmsound2") && f.size() >= 8 &&
        (f[2].empty() || protocol::plain_sound_name(f[2]))) {
        const auto a = server_number(f[3]), b = server_number(f[4]), c = server_number(f[5]),
                   d = server_number(f[7]);
        if (a && b && c && d) {
            client().call("createmsound", host::text(f[1]), host::text(f[2]), *a, *b, *c,
                          host::text(f[6]), *d, word == "createmsound");
        }
    }
    if (word == "updatemsound" && f.size() >= 6) {
        const auto a = server_number(f[2]), b = server_number(f[3]), c = server_number(f[4]),
                   d = server_number(f[5]);
        if (a && b && c && d) client().call("updatemsound", host::text(f[1]), *a, *b, *c, *d);
    }
    if (word == "destroymsound" && f.size() > 1) {
        client().call("destroymsound", host::text(f[1]));
    } else if (is_screen_view(word)) {
        ticket_view(m, f, separator);
    }
}

}  // namespace

QL_NET_CHANNEL(ch::sound_channel, &one_shot_sound);
QL_NET_CHANNEL(ch::moving_sound_channel, &moving_sound);

}  // namespace net
