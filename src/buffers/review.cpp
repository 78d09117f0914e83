// Reviewing the buffers from the keyboard: moving the focus between buffers and the review
// position between the messages of the focused buffer, copying the current message, switching
// a buffer's flags and telling the size of everything stored.
//
// The focus g.bufferpos and each buffer's review position are brought back inside their lists
// before they are used, so a buffer removed under the focus cannot make a key read past the
// end; with no buffers at all the keys do nothing. The buffer moves alone take a focus one past
// the end as it is, so that the left move from there lands on the last buffer.
#include <string>

#include "buffers/buffer_list.hpp"
#include "buffers/buffer_text.hpp"
#include "host/define.hpp"
#include "host/load_steps.hpp"

namespace buffers {

namespace {

using host::client;

// ---- buffer moves -----------------------------------------------------------------------------

void focus(std::size_t index, std::size_t count) {
    host::gset("bufferpos", py::int_(index));
    host::Namespace& ns = client();
    ns.call("progress_pitch_and_pan", host::gattr("bpos"), host::gattr("bufferpos"), count,
            false);
    ns.call("speakfocusedbuffer");
}

// A buffer move decides from the focus as it stands, which may be one past the last buffer
// (where removing the focused last buffer leaves it): the left move then goes to the new last
// buffer and the right move does nothing. Nothing is stored unless the focus moves.
template <class Target>
void move_focus(Target target) {
    py::list l = buffer_list();
    const std::size_t n = py::len(l);
    if (n == 0) return;
    bool moved = false;
    const std::size_t at = kept_index(host::gattr("bufferpos"), n + 1, moved);
    if (auto to = target(at, n)) focus(*to, n);
}

void firstbuffer() {
    move_focus([](std::size_t, std::size_t) { return std::optional<std::size_t>(0); });
}

void lastbuffer() {
    move_focus([](std::size_t, std::size_t n) { return std::optional<std::size_t>(n - 1); });
}

void bufferleft() {
    move_focus([](std::size_t at, std::size_t) {
        return at > 0 ? std::optional<std::size_t>(at - 1) : std::nullopt;
    });
}

void bufferright() {
    move_focus([](std::size_t at, std::size_t n) {
        return at + 1 < n ? std::optional<std::size_t>(at + 1) : std::nullopt;
    });
}

// The focused buffer, or nothing when there are no buffers.
py::object focused() {
    py::list l = buffer_list();
    auto at = focused_index(l);
    if (!at) return py::none();
    return l[py::int_(*at)];
}

void speakfocusedbuffer() {
    py::object b = focused();
    if (b.is_none()) return;
    const bool muted = field(b, "speak").equal(py::bool_(false));
    const std::size_t count = py::len(field(b, "items"));
    const std::size_t pos = review_position(b);
    const bool repeat = host::gattr("bufferbeep").equal(py::int_(0));
    host::speak(focused_status(utf8(field(b, "name")), muted, pos, count, repeat));
}

// ---- message moves ----------------------------------------------------------------------------

template <class Target>
void move_review(Target target) {
    py::object b = focused();
    if (b.is_none()) return;
    py::object items = field(b, "items");
    const std::size_t n = py::len(items);
    if (n == 0) return;
    auto to = target(review_position(b), n);
    if (!to) return;
    {
        ListLock lock;
        set_field(b, "pos", py::int_(*to));
    }
    host::Namespace& ns = client();
    ns.call("progress_pitch_and_pan", host::gattr("bnext"), *to, n);
    ns.call("speak", items[py::int_(*to)]);
}

void topbufferitem() {
    move_review([](std::size_t, std::size_t) { return std::optional<std::size_t>(0); });
}

void bottombufferitem() {
    move_review([](std::size_t, std::size_t n) { return std::optional<std::size_t>(n - 1); });
}

void prevbufferitem() {
    move_review([](std::size_t at, std::size_t) {
        return at > 0 ? std::optional<std::size_t>(at - 1) : std::nullopt;
    });
}

void nextbufferitem() {
    move_review([](std::size_t at, std::size_t n) {
        return at + 1 < n ? std::optional<std::size_t>(at + 1) : std::nullopt;
    });
}

void copy_buffer_item() {
    py::object b = focused();
    if (b.is_none()) return;
    py::object items = field(b, "items");
    if (py::len(items) == 0) return;
    client().call("clipboard_copy_text", items[py::int_(review_position(b))]);
}

// ---- flags ------------------------------------------------------------------------------------

// Sets `name` of the focused buffer from `on` to `off` or back, saying which; a value that is
// neither leaves the buffer as it is.
void flip(const char* name, py::object on, py::object off, const char* said_off,
          const char* said_on) {
    py::object b = focused();
    if (b.is_none()) return;
    py::object v = field(b, name);
    const char* said = nullptr;
    if (v.equal(on)) {
        set_field(b, name, off);
        said = said_off;
    } else if (v.equal(off)) {
        set_field(b, name, on);
        said = said_on;
    } else {
        return;
    }
    client().call("speak", field(b, "name") + py::str(said));
}

void activate_buffer() { flip("active", py::int_(1), py::int_(0), " deactivated.", " activated."); }

void toggle_speak_buffer() {
    flip("speak", py::bool_(true), py::bool_(false), " muted.", " unmuted.");
}

void interrupt_buffer() {
    flip("interrupt", py::int_(1), py::int_(0), " not interrupting.", " interrupting.");
}

void speak_total_buffer() {
    std::size_t count = 0;
    std::size_t characters = 0;
    for (py::handle b : snapshot(buffer_list())) {
        for (py::handle item : field(b, "items")) {
            ++count;
            characters += py::len(item);
        }
    }
    host::Namespace& ns = client();
    py::object size = ns.call("convert_size", characters);
    ns.call("speak", py::str(total_prefix(count)) + py::str(size));
}

void define_review_ops(host::Namespace& ns) {
    host::define(ns, "firstbuffer", &firstbuffer);
    host::define(ns, "lastbuffer", &lastbuffer);
    host::define(ns, "bufferleft", &bufferleft);
    host::define(ns, "bufferright", &bufferright);
    host::define(ns, "speakfocusedbuffer", &speakfocusedbuffer);
    host::define(ns, "topbufferitem", &topbufferitem);
    host::define(ns, "bottombufferitem", &bottombufferitem);
    host::define(ns, "prevbufferitem", &prevbufferitem);
    host::define(ns, "nextbufferitem", &nextbufferitem);
    host::define(ns, "copy_buffer_item", &copy_buffer_item);
    host::define(ns, "activate_buffer", &activate_buffer);
    host::define(ns, "toggle_speak_buffer", &toggle_speak_buffer);
    host::define(ns, "interrupt_buffer", &interrupt_buffer);
    host::define(ns, "speak_total_buffer", &speak_total_buffer);
}

QL_AT_LOAD_STEP(17, 110, &define_review_ops);

}  // namespace

}  // namespace buffers
