// The server's edits of the current map: one door or escalator added ("door_at",
// "escalator_at"), one tile box added, removed or replaced ("addplatform", "removeplatform",
// "updateplatform") and one map item added or removed ("newitem", "remitem").
//
// The numbers of a message are read as the text utilities read them; a message that lacks a
// field its edit reads, holds a number no double holds, names a door sound outside the sound
// folder or archive, or gives a tile type longer than a sound name (the box's footsteps,
// landings and wall sounds are named by it) is dropped whole. The tile edits go through the map
// model's own operations, which keep the tile cache in step, so the next step on an edited box
// hears the new tile.
#include <array>
#include <optional>

#include "net/dispatch.hpp"
#include "net/handlers/builders/builder_glue.hpp"
#include "protocol/file_names.hpp"

namespace net::build {

namespace {

using host::client;

// Fields first to first + N - 1 as numbers; no value when one of them is no finite number.
template <std::size_t N>
std::optional<std::array<py::object, N>> numbers(const Message& m, std::size_t first) {
    std::array<py::object, N> out;
    for (std::size_t i = 0; i < N; ++i) {
        auto v = server_number(m.field(first + i));
        if (!v) return std::nullopt;
        out[i] = std::move(*v);
    }
    return out;
}

// The message carries `count` fields, the word included.
bool has_fields(const Message& m, std::size_t count) { return m.count() >= count; }

void door_at(const Message& m) {
    if (!has_fields(m, 15)) return;
    const auto n = numbers<10>(m, 1);
    if (!n) return;
    for (std::size_t i = 11; i <= 14; ++i) {
        const std::string_view sound = m.field(i);
        if (!sound.empty() && !plain_sound_name(sound)) return;   // an empty one plays nothing
    }
    const py::str password = m.count() > 15 ? m.str(15) : py::str("");
    // Fields 7 to 10 are the destination and the speed, as in the map's door records.
    const auto& v = *n;
    client().call("spawn_door", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                  m.str(11), m.str(12), m.str(13), m.str(14), password);
}

void escalator_at(const Message& m) {
    if (!has_fields(m, 11)) return;
    const auto n = numbers<10>(m, 1);
    if (!n) return;
    const auto& v = *n;
    const py::str none("");
    client().call("spawn_escalator", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                  none, none, none, none);
}

// Fields first to first + 6: a box and its tile type.
struct Platform {
    std::array<py::object, 6> box;
    py::str type;
};

std::optional<Platform> platform_at(const Message& m, std::size_t first) {
    if (!has_fields(m, first + 7)) return std::nullopt;
    if (!protocol::plain_tile_type(m.field(first + 6))) return std::nullopt;
    auto box = numbers<6>(m, first);
    if (!box) return std::nullopt;
    return Platform{std::move(*box), m.str(first + 6)};
}

void call_with(const char* op, const Platform& p) {
    const auto& b = p.box;
    client().call(op, b[0], b[1], b[2], b[3], b[4], b[5], p.type);
}

void addplatform(const Message& m) {
    if (const auto p = platform_at(m, 1)) call_with("spawn_platform", *p);
}

void removeplatform(const Message& m) {
    if (const auto p = platform_at(m, 1)) call_with("remove_platform", *p);
}

void updateplatform(const Message& m) {
    const auto was = platform_at(m, 1), now = platform_at(m, 8);
    if (!was || !now) return;
    const auto &a = was->box, &b = now->box;
    client().call("update_platform", a[0], a[1], a[2], a[3], a[4], a[5], was->type, b[0], b[1],
                  b[2], b[3], b[4], b[5], now->type);
}

void newitem(const Message& m) {
    if (!has_fields(m, 6)) return;
    const auto at = numbers<3>(m, 1);
    const auto id = server_number(m.field(5));
    if (!at || !id) return;
    const auto& p = *at;
    client().call("spawn_mapitem", p[0], p[1], p[2], m.str(4), *id);
}

void remitem(const Message& m) {
    const auto id = server_number(m.field(1));
    if (!id) return;
    client().call("remove_mapitem", *id);
}

}  // namespace

QL_NET_WORD("door_at", &door_at);
QL_NET_WORD("escalator_at", &escalator_at);
QL_NET_WORD("addplatform", &addplatform);
QL_NET_WORD("removeplatform", &removeplatform);
QL_NET_WORD("updateplatform", &updateplatform);
QL_NET_WORD("newitem", &newitem);
QL_NET_WORD("remitem", &remitem);

}  // namespace net::build
