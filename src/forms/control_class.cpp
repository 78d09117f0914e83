// The host-visible classes `control` and `list_item`.
//
// A control keeps its fields as host objects, so the host sees and sets them as it would the
// attributes of one of its own classes. Each operation copies the fields it works on into the
// plain model, runs the operation there with the world reached through the client's own names
// (speak, g.p, the clipboard, the typing settings, writeprefs, beep), and writes back the
// fields that changed, also when a call it made fails half-way.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "forms/control_fields.hpp"
#include "forms/control_keys.hpp"
#include "forms/speech_names.hpp"
#include "forms/text_edit.hpp"
#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "host/slot_class.hpp"

namespace forms {

namespace {

namespace py = pybind11;
using host::client;

// ---- host values ------------------------------------------------------------------------------

Text to_text(py::handle h) {
    // Anything that is not a str goes through Python's str(), so None becomes "None" and 5 becomes
    // "5"; an error raised by that conversion is passed on.
    py::object s = PyUnicode_Check(h.ptr()) ? py::reinterpret_borrow<py::object>(h)
                                            : py::object(py::str(h));
    // The copy has one 32-bit unit per code point, so positions in the model are the same as
    // Python string indices, also beyond the 16-bit range. The length is passed explicitly, which
    // keeps embedded null characters, and the buffer belongs to this function until it is freed.
    Py_UCS4* buf = PyUnicode_AsUCS4Copy(s.ptr());
    if (buf == nullptr) throw py::error_already_set();
    Text t(reinterpret_cast<const char32_t*>(buf),
           static_cast<std::size_t>(PyUnicode_GET_LENGTH(s.ptr())));
    PyMem_Free(buf);
    return t;
}

py::str from_text(const Text& t) {
    // Python copies the characters and returns a new reference, which the steal below takes over
    // without raising the count again.
    PyObject* s = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, t.data(),
                                            static_cast<Py_ssize_t>(t.size()));
    if (s == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

Index clamp_whole(long long v) { return static_cast<Index>(v); }

// Converts as Python's int() would, but with limits in place of overflow. Floats lose their
// fraction, so 3.7 gives 3 and -3.7 gives -3. Other objects go through int() itself: the text "12"
// gives 12, while "abc" or None raises.
Index to_index(py::handle h) {
    if (PyBool_Check(h.ptr())) return h.ptr() == Py_True ? 1 : 0;
    if (PyFloat_Check(h.ptr())) {
        const double d = PyFloat_AS_DOUBLE(h.ptr());
        if (std::isnan(d)) return 0;
        // The bounds lie inside the 64-bit range, so the cast is defined for infinities and huge
        // floats as well. NaN cannot be ordered and was dealt with above.
        return static_cast<Index>(std::clamp(d, -9.0e18, 9.0e18));
    }
    py::object n = PyLong_Check(h.ptr()) ? py::reinterpret_borrow<py::object>(h)
                                         : py::object(py::int_(py::reinterpret_borrow<py::object>(h)));
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
    // An int beyond 64 bits becomes half the largest or smallest value, which leaves room for
    // adding to it without overflow.
    if (overflow != 0) return overflow > 0 ? LLONG_MAX / 2 : LLONG_MIN / 2;
    // -1 is both a valid result and the error mark, so the pending Python error has to decide.
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    return clamp_whole(v);
}

// Stricter than `to_index`: text and other objects give none instead of being converted, and
// nothing is raised. The caller chooses what to use instead.
std::optional<double> number_of(py::handle h) {
    if (PyBool_Check(h.ptr())) return h.ptr() == Py_True ? 1.0 : 0.0;
    if (PyLong_Check(h.ptr())) {
        const double d = PyLong_AsDouble(h.ptr());
        if (d == -1.0 && PyErr_Occurred()) {
            // An int too large for a double raises OverflowError. It is cleared here, because an
            // error left pending would surface in some later, unrelated call.
            PyErr_Clear();
            return std::nullopt;
        }
        return d;
    }
    if (PyFloat_Check(h.ptr())) return PyFloat_AS_DOUBLE(h.ptr());
    return std::nullopt;
}

// ---- the records ------------------------------------------------------------------------------

// Both classes keep their fields in fixed slots of their instances (host/slot_class.hpp), and
// any other attribute in the instance's __dict__.

// Fields of a control in the order the constructor sets them, then those the form adds.
#define QL_CONTROL_FIELDS(X)                                                   \
    X(caption) X(text) X(password_mask) X(highlight_selection_speech_text)     \
    X(highlight_unselection_speech_text) X(delete_speech_text) X(hotkey_letter) \
    X(list) X(list_multiselect) X(type) X(echo_flag) X(speak_erval) X(max_items) \
    X(hotkey) X(list_index) X(list_length) X(list_position) X(sel_start)        \
    X(sel_highlight) X(sel_length) X(max_length) X(minvalue) X(maxvalue)        \
    X(slide_erval) X(speak_global) X(visible) X(enabled) X(checked) X(overwrite) \
    X(read_only) X(multiline) X(pressed) X(focused) X(primary) X(cancel) X(active) \
    X(speech_output) X(beeping_progress) X(ui_speech) X(percentage_speech_text)  \
    X(progress) X(progress_time)

// The enumerators, the names, the slot members and the defaults all expand from the one field
// list, so a field's position is the same in each: `caption` is 0, `text` is 1. A field added to
// that list also needs a value in `make_control`, or its entry there is a null object.
enum class ControlField : int {
#define QL_INDEX(f) f,
    QL_CONTROL_FIELDS(QL_INDEX)
#undef QL_INDEX
};

const std::vector<std::string> kControlFields = {
#define QL_NAME(f) #f,
    QL_CONTROL_FIELDS(QL_NAME)
#undef QL_NAME
};

// Null until `define_control` sets it, and returned by reference so that it can. The constructor
// of `Control` follows it without a test, so no `Control` may be made before then.
const host::SlotClass*& control_class() {
    static const host::SlotClass* cls = nullptr;
    return cls;
}

// A control as its operations see it: each field is read and set in the instance's own slot.
class Control {
public:
    // Finds the instance's slots and passes them to the private constructor, which ties each
    // member to its own slot. Only a plain pointer to the slots is kept, so a `Control` must not
    // outlive the instance it was made from.
    explicit Control(py::handle self) : Control(control_class()->own_slots(self)) {}

    PyObject** const slots;
#define QL_MEMBER(f) host::Slot f;
    QL_CONTROL_FIELDS(QL_MEMBER)
#undef QL_MEMBER

private:
    explicit Control(PyObject** s)
        : slots(s)
#define QL_INIT(f) , f(s + static_cast<int>(ControlField::f), #f)
          QL_CONTROL_FIELDS(QL_INIT)
#undef QL_INIT
    {
    }
};

// What a new control holds, in field order.
std::vector<py::object> make_control(const std::vector<py::object>&) {
    // A local record with one member per field lets the defaults below be written in any order;
    // the expansion at the end puts them in field order.
    struct {
#define QL_MEMBER(f) py::object f;
        QL_CONTROL_FIELDS(QL_MEMBER)
#undef QL_MEMBER
    } c;
    c.caption = py::str("");
    c.text = py::str("");
    c.password_mask = py::str("");
    c.highlight_selection_speech_text = py::str("selected");
    c.highlight_unselection_speech_text = py::str("unselected");
    c.delete_speech_text = py::str("deleted");
    c.hotkey_letter = py::str("");
    // Made anew on each call, so no two controls share a list.
    c.list = py::list();
    c.list_multiselect = py::bool_(false);
    c.type = py::int_(-1);
    c.echo_flag = py::none();   // unset: equal to no echo code
    c.speak_erval = py::int_(0);
    c.max_items = py::int_(0);
    c.hotkey = py::str("");     // no key until the form gives one
    c.list_index = py::int_(-1);
    // -1 is the length of an empty list, as the index of its last item, and matches the empty
    // `list` set above.
    c.list_length = py::int_(-1);
    c.list_position = py::int_(-1);
    c.sel_start = py::int_(0);
    c.sel_highlight = py::int_(0);
    c.sel_length = py::int_(0);
    c.max_length = py::int_(0);
    c.minvalue = py::int_(0);
    c.maxvalue = py::int_(100);
    c.slide_erval = py::int_(5);
    c.speak_global = py::int_(0);
    c.visible = py::bool_(true);
    c.enabled = py::bool_(true);
    c.checked = py::bool_(false);
    c.overwrite = py::bool_(false);
    c.read_only = py::bool_(false);
    c.multiline = py::bool_(false);
    c.pressed = py::bool_(false);
    c.focused = py::bool_(false);
    c.primary = py::bool_(false);
    c.cancel = py::bool_(false);
    c.active = py::bool_(true);
    // The progress bar's fields, so that a bar made by any caller reports sensibly.
    c.speech_output = py::int_(0);
    c.beeping_progress = py::bool_(false);
    c.ui_speech = py::bool_(true);
    c.percentage_speech_text = py::str("percent");
    c.progress = py::int_(0);
    // Each control asks for a timer of its own. The client's `timer` must therefore be defined
    // before the first control is made.
    c.progress_time = client().call("timer");
    std::vector<py::object> values;
    values.reserve(kControlFields.size());
// The values must come out in the order of `kControlFields`, as only their position ties them to a
// slot. The members are moved from, so `c` is empty afterwards.
#define QL_PUSH(f) values.push_back(std::move(c.f));
    QL_CONTROL_FIELDS(QL_PUSH)
#undef QL_PUSH
    return values;
}

// ---- one operation's view of a control ------------------------------------------------------

// The fields as the plain model has them, with the values they were read at.
class Snapshot {
public:
    // Reads and converts all the model's fields whatever the operation needs, so one field that
    // cannot be converted, such as a `sel_start` of "abc", makes every operation on the control
    // raise before it begins. The items of `list` are not copied; `HostList` reaches them in
    // place.
    explicit Snapshot(Control& c) : c_(c) {
        ControlFields& f = fields;
        f.caption = to_text(c.caption);
        f.text = to_text(c.text);
        f.password_mask = to_text(c.password_mask);
        f.highlight_selection_speech_text = to_text(c.highlight_selection_speech_text);
        f.highlight_unselection_speech_text = to_text(c.highlight_unselection_speech_text);
        f.delete_speech_text = to_text(c.delete_speech_text);
        f.hotkey_letter = to_text(c.hotkey_letter);
        f.list_multiselect = host::truth(c.list_multiselect);
        // Limited before the cast, so a huge number cannot wrap round into the code of an existing
        // type.
        f.type = static_cast<int>(std::clamp<Index>(to_index(c.type), INT_MIN, INT_MAX));
        // The model learns only whether the flag equals the client's `textflag_none`, by Python's
        // own equality.
        f.echo_none = c.echo_flag.equal(client().get("textflag_none"));
        f.speak_erval = to_index(c.speak_erval);
        f.list_length = to_index(c.list_length);
        f.list_position = to_index(c.list_position);
        f.sel_start = to_index(c.sel_start);
        f.sel_highlight = to_index(c.sel_highlight);
        f.sel_length = to_index(c.sel_length);
        f.max_length = to_index(c.max_length);
        f.enabled = host::truth(c.enabled);
        f.checked = host::truth(c.checked);
        f.overwrite = host::truth(c.overwrite);
        f.read_only = host::truth(c.read_only);
        f.multiline = host::truth(c.multiline);
        f.pressed = host::truth(c.pressed);
        f.focused = host::truth(c.focused);
        f.beeping_progress = host::truth(c.beeping_progress);
        f.percentage_speech_text = to_text(c.percentage_speech_text);
        // Kept both as a number and as text: 50 gives 50.0 and "50", while a progress of "half"
        // counts as 0.0 and keeps its text.
        f.progress = number_of(c.progress).value_or(0.0);
        f.progress_text = to_text(py::str(c.progress));
        // Taken last, from the converted values, as the baseline `write_back` compares with.
        was = f;
    }

    // Puts back every field the operation changed, keeping the host's own object otherwise.
    void write_back() {
        // Comparing converted values means a field that was not changed keeps its object: a
        // `sel_start` of 3.0 reads as 3 and stays a float unless the operation moves it. A value
        // that client code stored during the operation also stays, unless the model changed the
        // same field. Only the fields compared here reach the control; a change to any other model
        // field is dropped.
        const ControlFields& f = fields;
        if (f.text != was.text) c_.text = from_text(f.text);
        if (f.sel_start != was.sel_start) c_.sel_start = py::int_(f.sel_start);
        if (f.sel_highlight != was.sel_highlight) c_.sel_highlight = py::int_(f.sel_highlight);
        if (f.sel_length != was.sel_length) c_.sel_length = py::int_(f.sel_length);
        if (f.list_position != was.list_position) c_.list_position = py::int_(f.list_position);
        if (f.checked != was.checked) c_.checked = py::bool_(f.checked);
        if (f.pressed != was.pressed) c_.pressed = py::bool_(f.pressed);
        if (f.focused != was.focused) c_.focused = py::bool_(f.focused);
        // Moves the baseline forward, so a further call writes only what has changed since.
        was = f;
    }

    ControlFields fields;

private:
    Control& c_;
    ControlFields was;
};

// The entries of a list control, read and marked where they are.
class HostList final : public ListView {
public:
    explicit HostList(py::object seq) : seq_(std::move(seq)) {
        // The length is taken once, when the view is made. An object without a length counts as an
        // empty list, and its Python error is cleared so that it does not stay pending.
        const Py_ssize_t n = PyObject_Length(seq_.ptr());
        if (n < 0) {
            PyErr_Clear();
            size_ = 0;
        } else {
            size_ = n;
        }
    }
    Index size() const override { return size_; }
    Text item(Index i) const override { return to_text(entry(i).attr("item")); }
    bool checked(Index i) const override { return host::truth(entry(i).attr("checked")); }
    // Goes straight to the entry, outside the snapshot: the mark is visible at once and stays if
    // the operation fails later.
    void set_checked(Index i, bool v) override { entry(i).attr("checked") = py::bool_(v); }

private:
    // Ordinary Python indexing, so an index past the end raises IndexError and a negative one
    // counts from the end.
    py::object entry(Index i) const { return seq_[py::int_(i)]; }
    py::object seq_;
    Index size_ = 0;
};

// Gives the attribute of the client's `g` under which a setting is kept. Reading and storing both
// go through it, so the two cannot use different names.
const char* setting_name(Setting s) {
    switch (s) {
        case Setting::keyboard_theme: return "keyboardtheme";
        case Setting::key_sound: return "pkeysound";
        case Setting::character_echo: return "crepeat";
    }
    return "";
}

// The world as the client's own names give it.
class HostOutside final : public Outside {
public:
    explicit HostOutside(Control& c) : c_(c) {}

    void speak(const Text& text, std::optional<bool> interrupt) override {
        // Without a value the second argument is left out altogether, so the client's own default
        // for it applies.
        if (interrupt) {
            client().call("speak", from_text(text), py::bool_(*interrupt));
        } else {
            client().call("speak", from_text(text));
        }
    }
    void play(const Text& name) override {
        host::gattr("p").attr("play_stationary")(from_text(name), client().get("false"));
    }
    Index random(Index low, Index high) override {
        return to_index(client().call("random", low, high));
    }
    bool is_capital(const Text& ch) override {
        py::str s = from_text(ch);
        // Both tests must hold, and the second call is made only when the first succeeds.
        return host::truth(client().call("string_is_alphanumeric", s)) &&
               host::truth(client().call("string_is_upper_case", s));
    }
    bool clipboard_copy(const Text& text) override {
        try {
            py::object r = client().call("clipboard_copy_text", from_text(text));
            // A clipboard that reports nothing is taken at its word; False is a refusal.
            return r.is_none() || host::truth(r);
        } catch (py::error_already_set& e) {
            // Errors that must go on up, such as an interrupt, pass through `with_fields`, which
            // still writes back the changes made so far. Any other error counts as a refused copy.
            if (host::goes_on_up(e)) throw;
            return false;
        }
    }
    Text clipboard_read() override {
        try {
            py::object r = client().call("clipboard_read_text");
            // Content that is not text, like a failed read below, gives the empty text, so a paste
            // sees no difference from an empty clipboard.
            return PyUnicode_Check(r.ptr()) ? to_text(r) : Text();
        } catch (py::error_already_set& e) {
            if (host::goes_on_up(e)) throw;
            return Text();
        }
    }
    std::optional<double> setting(Setting s) override {
        // A setting that is missing from `g` or is not a number gives none, and the model decides
        // what applies then.
        return number_of(py::getattr(host::g(), setting_name(s), py::none()));
    }
    Text setting_text(Setting s) override { return to_text(host::gattr(setting_name(s))); }
    void store_setting(Setting s, Index v) override { host::gset(setting_name(s), py::int_(v)); }
    void save_settings() override { client().call("writeprefs"); }
    double progress_elapsed() override {
        // A timer whose `elapsed` is not a number counts as no time passed.
        return number_of(c_.progress_time.attr("elapsed")).value_or(0.0);
    }
    void progress_restart() override { c_.progress_time.attr("restart")(); }
    void progress_pause() override { c_.progress_time.attr("pause")(); }
    bool beep(double frequency, int milliseconds) override {
        // The client has one `beep` object for all callers, so it is reset and set up again for
        // each tone instead of relying on what the last one left.
        py::object b = client().get("beep");
        b.attr("reset")();
        b.attr("waveform_type") = py::int_(4);
        b.attr("set_edge_fades")(1, 1);
        b.attr("volume") = py::int_(-10);
        b.attr("freq_ms")(frequency, milliseconds);
        py::object snd = b.attr("write_wave_sound").attr("sound")();
        // A sound that did not become active is not played, and false tells the caller that no
        // tone was heard.
        if (!host::truth(snd.attr("active"))) return false;
        snd.attr("play")();
        return true;
    }

private:
    Control& c_;
};

// Runs one operation on the control's fields and writes back what it changed.
template <class F>
auto with_fields(Control& c, F&& op) {
    // The whole life of an operation: read the fields, run it on the copy, write back the changes.
    // While it runs the control itself still holds the old values, so client code called through
    // `out`, for instance by `speak`, does not see the new text or cursor yet.
    Snapshot s(c);
    HostOutside out(c);
    try {
        // A void result cannot be kept in a variable, so the two kinds need separate branches. In
        // both the fields are written back before the caller gets control again.
        if constexpr (std::is_void_v<decltype(op(s.fields, out))>) {
            op(s.fields, out);
            s.write_back();
        } else {
            auto r = op(s.fields, out);
            s.write_back();
            return r;
        }
    } catch (...) {
        // Keeps what the operation did before the failure: text already inserted stays in the
        // control even when speaking it raised. The error then goes on unchanged.
        s.write_back();
        throw;
    }
}

// ---- the frame's keys --------------------------------------------------------------------------

constexpr std::pair<Key, const char*> kActionKeys[] = {
    {Key::a, "K_a"},         {Key::c, "K_c"},           {Key::v, "K_v"},
    {Key::x, "K_x"},         {Key::f1, "K_F1"},         {Key::f2, "K_F2"},
    {Key::f3, "K_F3"},       {Key::backspace, "K_BACKSPACE"}, {Key::del, "K_DELETE"},
    {Key::enter, "K_RETURN"}, {Key::space, "K_SPACE"},  {Key::left, "K_LEFT"},
    {Key::right, "K_RIGHT"}, {Key::up, "K_UP"},         {Key::down, "K_DOWN"},
    {Key::home, "K_HOME"},   {Key::end, "K_END"},
};
// Asked for with `key_down`, as keys being held, whereas the action keys are asked for with
// `key_pressed`.
constexpr std::pair<Key, const char*> kModifiers[] = {
    {Key::lctrl, "K_LCTRL"}, {Key::rctrl, "K_RCTRL"}, {Key::lshift, "K_LSHIFT"},
    {Key::rshift, "K_RSHIFT"},
};

// The developer reload of the language lists (Shift+S outside a packaged build).
void developer_reload() {
    host::Namespace& ns = client();
    if (!host::truth(ns.call("shift_is_down"))) return;
    if (!host::key_pressed("K_s")) return;
    if (host::truth(ns.get("SCRIPT_COMPILED"))) return;
    // New empty lists replace the old ones before the load, so nothing from an earlier load
    // remains in them.
    host::gset("t1", py::list());
    host::gset("t2", py::list());
    ns.call("load_language");
}

// Gathers the input into one value before the model runs, so all the decisions of a frame rest on
// the same keys.
FrameKeys read_frame() {
    FrameKeys k;
    py::object typed = client().call("get_characters");
    // None means that nothing was typed. It has to be caught here, because `to_text` would turn it
    // into the word "None".
    if (!typed.is_none()) k.typed = to_text(typed);
    for (const auto& [key, name] : kActionKeys) {
        if (host::key_pressed(name)) k.press(key);
    }
    for (const auto& [key, name] : kModifiers) {
        if (host::key_down(name)) k.hold(key);
    }
    return k;
}

void control_check(Control& c) {
    // The reload and the key reading call into the client, so they come before the snapshot; a
    // change they make to the control is then seen and not overwritten with older values.
    developer_reload();
    const FrameKeys keys = read_frame();
    with_fields(c, [&](ControlFields& f, Outside& out) {
        if (f.type == ct_list) {
            HostList list(c.list);
            check(f, list, out, keys);
        } else {
            NoList none;
            check(f, none, out, keys);
        }
    });
}

void control_focus(Control& c, py::object interrupt_previous_speech,
                   py::object separate_attributes) {
    // The arguments are tested before the snapshot, so one whose truth cannot be told raises with
    // the control untouched.
    const bool interrupt = host::truth(interrupt_previous_speech);
    const bool separate = host::truth(separate_attributes);
    with_fields(c, [&](ControlFields& f, Outside& out) {
        if (f.type == ct_list) {
            HostList list(c.list);
            focus(f, list, out, interrupt, separate);
        } else {
            focus(f, NoList(), out, interrupt, separate);
        }
    });
}

// An operation of the plain model that takes only the fields and the world.
template <void (*Op)(ControlFields&, Outside&)>
void plain(Control& c) {
    // The operation is a template argument, so each one yields a separate function taking just the
    // control, whose address can be given to `cls.def` directly.
    with_fields(c, [](ControlFields& f, Outside& out) { Op(f, out); });
}

void define_list_item(py::module_& m) {
    const host::SlotClass& cls = host::SlotClass::define(
        m, "list_item", {"item", "checked"}, {}, [](const std::vector<py::object>&) {
            // The values follow the order of the field names above: an empty `item` and an
            // unmarked `checked`.
            return std::vector<py::object>{py::str(""), py::bool_(false)};
        });
    py::setattr(cls.type(), "__doc__", py::str("One entry of a list control."));
    cls.def("__repr__", [](py::object e) {
        // Uses Python's repr of the item, which also works when the item is not text.
        return "<list_item " + py::repr(e.attr("item")).cast<std::string>() + ">";
    });
}

void define_control(py::module_& m) {
    const host::SlotClass& slots =
        host::SlotClass::define(m, "control", kControlFields, {}, &make_control);
    // Must be set before a method of the class runs, since each call builds its `Control` through
    // this pointer. It points to the object `define` returned, which has to stay in place as long
    // as the class is used.
    control_class() = &slots;
    py::setattr(slots.type(), "__doc__",
                py::str("One control of an audio form: button, input box, check box, list, "
                        "progress bar or status bar."));
    host::SlotMethods<Control> cls(slots);

    cls.def("type_to_name", [](Control& c) {
        return from_text(with_fields(c, [](ControlFields& f, Outside&) { return type_to_name(f); }));
    });
    cls.def("focus", &control_focus, py::arg("interrupt_previous_speech"),
            py::arg("separate_attributes"));
    cls.def("input_box_speak", [](Control& c, py::object character) {
        // Arguments are converted outside `with_fields`, here and in the methods below, so a bad
        // one raises before any field is read or changed.
        const Text ch = to_text(character);
        return from_text(with_fields(c, [&](ControlFields& f, Outside& out) {
            // The same model function as in `input_box_speak2`, with the control's echo setting
            // respected.
            return spoken_character(f, out, ch, false);
        }));
    }, py::arg("character"));
    cls.def("input_box_speak2", [](Control& c, py::object character, py::object ignore) {
        const Text ch = to_text(character);
        const bool ignore_echo = host::truth(ignore);
        return from_text(with_fields(c, [&](ControlFields& f, Outside& out) {
            return spoken_character(f, out, ch, ignore_echo);
        }));
    }, py::arg("character"), py::arg("ignore_echo_flag"));
    cls.def("find_appropriate_character", [](Control& c, py::object original) {
        const Text ch = to_text(original);
        return from_text(with_fields(
            c, [&](ControlFields& f, Outside&) { return appropriate_character(f, ch); }));
    }, py::arg("original_character"));

    cls.def("check", &control_check);

    cls.def("add", [](Control& c, py::object character) {
        const Text t = to_text(character);
        with_fields(c, [&](ControlFields& f, Outside& out) { add(f, out, t); });
    }, py::arg("character"));
    cls.def("edit", [](Control& c, py::object text) {
        const Text t = to_text(text);
        with_fields(c, [&](ControlFields& f, Outside& out) { edit(f, out, t); });
    }, py::arg("text"));
    cls.def("add_new_line", &plain<add_new_line>);
    cls.def("delete_highlighted", [](Control& c) {
        with_fields(c, [](ControlFields& f, Outside& out) {
            // The three delete methods share this one function. The plain form deletes with
            // `from_start` off and speech on, the second lets the caller choose the direction, and
            // the third both.
            delete_highlighted3(f, out, false, true);
        });
    });
    cls.def("delete_highlighted2", [](Control& c, py::object from_start) {
        // Read as a number and not by its truth: the text "0" and 0.5 both count as off, and None
        // raises.
        const bool forward = to_index(from_start) != 0;
        with_fields(c, [&](ControlFields& f, Outside& out) {
            delete_highlighted3(f, out, forward, true);
        });
    }, py::arg("from_start"));
    cls.def("delete_highlighted3", [](Control& c, py::object from_start, py::object speak) {
        const bool forward = to_index(from_start) != 0;
        const bool spoken = host::truth(speak);
        with_fields(c, [&](ControlFields& f, Outside& out) {
            delete_highlighted3(f, out, forward, spoken);
        });
    }, py::arg("from_start"), py::arg("speak_deleted"));
    cls.def("add_silent", [](Control& c, py::object new_text, py::object position) {
        const Text t = to_text(new_text);
        const Index p = to_index(position);
        with_fields(c, [&](ControlFields& f, Outside&) { add_silent(f, t, p); });
        // The result is True whenever no error is raised; `edit_silent` returns the model's own
        // answer instead.
        return true;
    }, py::arg("new_text"), py::arg("position") = -1);
    cls.def("edit_silent", [](Control& c, py::object new_text, py::object position,
                              py::object edit_mode) {
        const Text t = to_text(new_text);
        const Index p = to_index(position);
        const Index mode = to_index(edit_mode);
        return with_fields(c, [&](ControlFields& f, Outside&) {
            return edit_silent(f, t, p, mode);
        });
    }, py::arg("new_text"), py::arg("position"), py::arg("edit_mode") = 1);

    cls.def("highlight_left", &plain<highlight_left>);
    cls.def("highlight_right", &plain<highlight_right>);
    cls.def("highlight_all", &plain<highlight_all>);
    cls.def("highlight_to_field_start", &plain<highlight_to_field_start>);
    cls.def("highlight_to_field_end", &plain<highlight_to_field_end>);
    cls.def("highlight_by_position", [](Control& c, py::object start, py::object end) {
        // Written straight to the slots, without a snapshot. The start becomes `sel_highlight` and
        // the end becomes `sel_start`, so a call with 2 and 5 stores 2 as `sel_highlight` and 5 as
        // `sel_start`.
        c.sel_highlight = py::int_(to_index(start));
        c.sel_start = py::int_(to_index(end));
    }, py::arg("start"), py::arg("end"));

    cls.def("move_left", &plain<move_left>);
    cls.def("move_right", &plain<move_right>);
    cls.def("move_word_left", &plain<move_word_left>);
    cls.def("move_word_right", &plain<move_word_right>);
    cls.def("field_start", &plain<field_start>);
    cls.def("field_end", &plain<field_end>);
    cls.def("read_word_from_position", [](Control& c, py::object position) {
        // The position counts code points, as a Python string index does. The word is returned to
        // the caller and not spoken here.
        const Index p = to_index(position);
        return from_text(with_fields(
            c, [&](ControlFields& f, Outside&) { return read_word_from_position(f, p); }));
    }, py::arg("position"));
    cls.def("line_start", [](Control&) {});
    cls.def("line_end", [](Control&) {});

    cls.def("next_line", &plain<next_line>);
    cls.def("previous_line", &plain<previous_line>);
    cls.def("read_line", [](Control& c, py::object position) {
        const Index p = to_index(position);
        return from_text(
            with_fields(c, [&](ControlFields& f, Outside&) { return read_line(f, p); }));
    }, py::arg("position"));

    cls.def("copy_highlighted", &plain<copy_highlighted>);
    cls.def("cut_highlighted", &plain<cut_highlighted>);
    cls.def("paste_text", &plain<paste_text>);

    cls.def("checkbox_toggle", &plain<checkbox_toggle>);
    cls.def("speak_progress", &plain<speak_progress>);
    cls.def("speak_progress2", [](Control& c, py::object interrupt) {
        // The caller's choice replaces whatever `speak_progress` would decide about interrupting,
        // and its truth is taken before the fields are read.
        const bool i = host::truth(interrupt);
        with_fields(c, [&](ControlFields& f, Outside& out) { speak_progress2(f, out, i); });
    }, py::arg("interrupt"));
    cls.def("beep_progress", &plain<beep_progress>);
    cls.def("__repr__", [](Control& c) {
        // Reads its two slots directly, so a control can still be shown when another of its fields
        // would make the snapshot raise.
        return "<control type=" + host::str(c.type) + " " + py::repr(c.caption).cast<std::string>() +
               ">";
    });
}

// Both classes go into the client's module. The form's `add_list_item` depends on this, as it
// makes its entries by calling `list_item` by name.
void define_control_classes(host::Namespace& ns) {
    define_list_item(ns.module());
    define_control(ns.module());
}

}  // namespace

}  // namespace forms

// Registers the definitions as a load step; nothing in this file calls them directly. Until the
// step has run, `control_class()` is null and no control can be made.
QL_AT_LOAD_STEP(13, 100, &forms::define_control_classes);
