#include "voice/chat/voice_sources.hpp"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <pybind11/pybind11.h>

#include <iterator>

#include "host/host.hpp"
#include "host/timers.hpp"
#include "voice/chat/voice_chat.hpp"
#include "voice/chat/voice_rules.hpp"
#include "world/map/load_map_regions.hpp"
#include "host/field_walk.hpp"

namespace voice {

namespace py = pybind11;

ALuint al_name(py::handle v) {
    static const py::handle value = host::name("value");
    if (py::hasattr(v, value)) return py::cast<ALuint>(v.attr(value));
    return py::cast<ALuint>(v);
}

namespace {

constexpr long long kIdleClearMs = 5000;

bool absent_or_none(py::handle obj, py::handle field) {
    PyObject* v = PyObject_GetAttr(obj.ptr(), field.ptr());
    if (!v) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        return true;
    }
    const bool none = v == Py_None;
    Py_DECREF(v);
    return none;
}

bool absent_or_none(const host::FieldWalk::Value& v) { return !v || v.is_none(); }

bool is_none_field(py::handle obj, py::handle field) { return host::attr(obj, field).is_none(); }

struct Kind {
    const char* lookup;   // hook in g
    ALint type;
    const char* flag;     // field of the player
    world::RegionKind& (*regions)();   // what the client's own lookup of the hook reads
};

constexpr Kind kKinds[] = {
    {"get_reverb_at", AL_EFFECT_REVERB, "reverb2", &world::reverb_kind},
    {"get_echo_at", AL_EFFECT_ECHO, "echo2", &world::echo_kind},
    {"get_eaxreverb_at", AL_EFFECT_EAXREVERB, "eaxreverb2", &world::eaxreverb_kind},
};

// Empties the voice queue once its idle timer (already read) has passed 5 s. The queue is
// shared with the voice worker; both hold the player's `voice_lock` while they change it.
void idle_clear(py::handle player, host::TimerReads& timers) {
    static const py::handle timer_f = host::name("clearbuffertimer2");
    static const py::handle restart = host::name("restart");
    static const py::handle queue_f = host::name("audio_buffer2");
    static const py::handle played_f = host::name("alplayed2");
    static const py::handle lock_f = host::name("voice_lock");
    static const py::handle clear_f = host::name("clear");

    // What follows runs Python code (the lock, the queue): the clock is read afresh after it.
    timers.forget();
    py::object lock = py::getattr(player, lock_f, py::none());
    if (!lock.is_none()) lock.attr("acquire")();
    try {
        // Looked at again under the lock: the playback may just have started a batch.
        const bool over = lock.is_none() ||
                          timers.elapsed_compare(host::attr(player, timer_f), kIdleClearMs, Py_GT);
        if (over && voice_queue_clearable(player)) {
            py::object queue = player.attr(queue_f);
            if (py::isinstance<py::list>(queue)) {
                queue.attr(clear_f)();
            } else {
                player.attr(queue_f) = py::list();
            }
            player.attr(timer_f).attr(restart)();
            player.attr(played_f) = py::bool_(false);
        }
    } catch (...) {
        if (!lock.is_none()) lock.attr("release")();
        throw;
    }
    if (!lock.is_none()) lock.attr("release")();
    timers.forget();
}

// The listener's region of each kind, looked up at most once per pass: every player of the
// pass asks about the same listener position, and the lookups change nothing, so one answer
// serves them all (a map holds many regions, and the lookup scans them all).
class Regions {
public:
    bool found(std::size_t kind) {
        static const py::handle x = host::name("x");
        static const py::handle y = host::name("y");
        static const py::handle z = host::name("z");
        if (!known_[kind]) {
            const Kind& k = kKinds[kind];
            py::object me = host::gattr("me");
            py::object hook = host::gattr(k.lookup);
            // While the hook is the client's own lookup, it is asked directly.
            const host::OwnOperation* own = host::own_operation(host::name(k.lookup));
            py::object region =
                own && own->object == hook.ptr()
                    ? world::region_at(k.regions(), me.attr(x), me.attr(y), me.attr(z))
                    : hook(me.attr(x), me.attr(y), me.attr(z));
            found_[kind] = !region.is_none();
            known_[kind] = true;
            ++asked_;
        }
        return found_[kind];
    }

    bool any() { return found(0) || found(1) || found(2); }
    // How many lookups were made (each may have run a hook's Python code).
    unsigned asked() const { return asked_; }

private:
    bool known_[3] = {false, false, false};
    bool found_[3] = {false, false, false};
    unsigned asked_ = 0;
};

// One kind of zone effect for one player; true when an effect was made.
bool zone_effect(py::handle player, std::size_t kind_index, Regions& regions) {
    static const py::handle slot_f = host::name("slot2");
    static const py::handle effect_f = host::name("effect2");
    static const py::handle src_f = host::name("alsrc2");
    const Kind& kind = kKinds[kind_index];
    static const py::handle flags[] = {host::name(kKinds[0].flag), host::name(kKinds[1].flag),
                                       host::name(kKinds[2].flag)};
    const py::handle flag_f = flags[kind_index];
    const bool has_slot = !is_none_field(player, slot_f);
    const bool has_effect = !is_none_field(player, effect_f);
    const bool flagged = has_slot && has_effect && host::truth(player.attr(flag_f));
    const EffectAction act = effect_action(regions.found(kind_index), has_slot, has_effect, flagged);
    if (act == EffectAction::Make) {
        const ALuint src = al_name(player.attr(src_f));
        ALuint slot = 0, effect = 0;
        alGenAuxiliaryEffectSlots(1, &slot);
        alGenEffects(1, &effect);
        if (slot != 0 && effect != 0) {
            alEffecti(effect, AL_EFFECT_TYPE, kind.type);
            alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
            alSource3i(src, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0, AL_FILTER_NULL);
        } else {
            // The library could not make both: nothing is routed, and the voice keeps the
            // names 0, so the making is not tried again until the listener leaves the region.
            if (slot != 0) alDeleteAuxiliaryEffectSlots(1, &slot);
            if (effect != 0) alDeleteEffects(1, &effect);
            slot = effect = 0;
        }
        player.attr(slot_f) = py::int_(slot);
        player.attr(effect_f) = py::int_(effect);
        player.attr(flag_f) = py::bool_(true);
        return true;
    }
    if (act == EffectAction::Release) {
        ALuint slot = al_name(player.attr(slot_f));
        ALuint effect = al_name(player.attr(effect_f));
        // The send is detached first: the library refuses to delete a slot that a source
        // still feeds, which would leak the slot.
        alSource3i(al_name(player.attr(src_f)), AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0,
                   AL_FILTER_NULL);
        if (slot != 0) alDeleteAuxiliaryEffectSlots(1, &slot);
        if (effect != 0) alDeleteEffects(1, &effect);
        player.attr(flag_f) = py::bool_(false);
        player.attr(effect_f) = py::none();
        player.attr(slot_f) = py::none();
    }
    return false;
}

}  // namespace

namespace {

void make_voice_source(py::handle p) {
    static const py::handle buf_f = host::name("albuf2");
    static const py::handle src_f = host::name("alsrc2");
    if (absent_or_none(p, buf_f)) {
        ALuint buf = 0;
        alGenBuffers(1, &buf);
        p.attr(buf_f) = py::int_(buf);
    }
    if (absent_or_none(p, src_f)) {
        ALuint src = 0;
        alGenSources(1, &src);
        p.attr(src_f) = py::int_(src);
        const double gain = host::gattr("volumeg").cast<double>() / 100.0;
        alSourcef(src, AL_GAIN, static_cast<ALfloat>(gain));
        alSourcei(src, AL_DIRECT_CHANNELS_SOFT, 1);
        alSourcei(src, AL_BUFFER, static_cast<ALint>(al_name(p.attr(buf_f))));
    }
}

}  // namespace

bool tend_voices() {
    enum { kBuf, kSrc, kIdle, kSlot };
    static const py::handle names[] = {host::name("albuf2"), host::name("alsrc2"),
                                       host::name("clearbuffertimer2"), host::name("slot2")};
    host::FieldWalk walk({names[kBuf], names[kSrc], names[kIdle], names[kSlot]});
    py::list players = host::gattr("players");
    Regions regions;
    // Every player's idle timer read at one instant.
    host::TimerReads timers;
    // After a step that ran Python code, the clock and what the players' class defines are
    // looked at afresh.
    auto ran_code = [&] {
        timers.forget();
        walk.forget();
    };
    bool effect_made = false;
    // One walk over the players does all of it, so that each player's fields are read while
    // they are at hand: with a thousand players present the walks themselves are the cost.
    const std::size_t n = py::len(players);
    for (std::size_t i = 0; i < n && i < py::len(players); ++i) {
        py::object p = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(players.ptr(), i));
        auto f = walk.of(p);
        if (absent_or_none(f.get_if_any(kBuf)) || absent_or_none(f.get_if_any(kSrc))) {
            make_voice_source(p);
            ran_code();
        }
        // Once an effect was made, the players after it still get their sources.
        if (effect_made) continue;
        if (walk.stale()) f = walk.of(p);
        const py::object idle = f.get(kIdle).object();
        if (host::timer_compare(walk, timers, idle, kIdleClearMs, Py_GT)) {
            idle_clear(p, timers);
            ran_code();
        }
        if (walk.stale()) f = walk.of(p);
        // Without a slot there is nothing to release, and outside every region nothing to make.
        const bool no_slot = f.get(kSlot).is_none();
        const unsigned asked = regions.asked();
        const bool quiet = no_slot && !regions.any();
        if (regions.asked() != asked) ran_code();
        if (quiet) continue;
        for (std::size_t kind = 0; kind < std::size(kKinds) && !effect_made; ++kind) {
            effect_made = zone_effect(p, kind, regions);
        }
        ran_code();
    }
    return !effect_made;
}

}  // namespace voice
