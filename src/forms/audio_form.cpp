// The audio form's model, window, controls, queries, setters, text access and hotkeys.
#include "forms/audio_form.hpp"

#include <string>

#include "forms/form_hotkey.hpp"
#include "forms/form_text.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"

namespace audioform {

namespace {

using host::client;

}  // namespace

// ---- values -------------------------------------------------------------------------------

std::optional<std::int64_t> whole(py::handle v) {
    // True and False pass as 1 and 0 here, because script code may hand either in as a number. An
    // empty result means the value is not a usable whole number, and callers must test for it
    // before dereferencing.
    return host::whole_number(v, /*accept_bool=*/true);
}

// The name goes through a cache keyed by the literal's address, so pass a string literal and never
// a buffer built at run time; letter_to_key shows the other route.
py::object field(py::handle control, const char* name) {
    return control.attr(host::name(name));
}

void set_field(py::handle control, const char* name, py::object value) {
    control.attr(host::name(name)) = std::move(value);
}

// Anything that is not a whole number from -1 to 31 comes back as -1, so the type checks get a
// small int whatever a script has stored in the field. A stored 32 gives -1, a stored 31 stays 31.
int type_of(py::handle control) {
    const auto t = whole(field(control, "type"));
    if (!t || *t < -1 || *t > 31) return -1;
    return static_cast<int>(*t);
}

// None becomes the empty string instead of the word "None"; other values go through Python's
// str(), so 5 gives "5". An exception raised by the object's own __str__ passes on to the caller.
std::string text_of(py::handle v) {
    if (v.is_none()) return std::string();
    return py::str(v).cast<std::string>();
}

// ---- the form -------------------------------------------------------------------------------

namespace {

// The order is a contract kept in three places: these names, the slot offsets in the Form
// constructor and the initial values returned in define_audio_form. Adding or moving a field means
// changing all three alike.
const std::vector<std::string> kFormFields = {
    "active",          "speak_control_attributes_separately", "c_form",        "form_error",
    "control_counter", "active_controls",                     "control_focus", "speech_output"};

// Null until define_audio_form stores the class. Form(py::handle) dereferences it without a test,
// so no Form may be built from a Python object before that step has run.
const host::SlotClass*& form_class() {
    static const host::SlotClass* cls = nullptr;
    return cls;
}

}  // namespace

// Finds the object's slots through the registered class and passes them to the constructor below,
// so a Form is a light view over the Python object and not a copy of its state.
Form::Form(py::handle self) : Form(form_class()->own_slots(self)) {}

// The pointer must lead to at least eight slots, s + 0 to s + 7, laid out as in kFormFields.
Form::Form(PyObject** s)
    : active(s + 0, "active"),
      speak_control_attributes_separately(s + 1, "speak_control_attributes_separately"),
      c_form(s + 2, "c_form"),
      form_error(s + 3, "form_error"),
      control_counter(s + 4, "control_counter"),
      active_controls(s + 5, "active_controls"),
      control_focus(s + 6, "control_focus"),
      speech_output(s + 7, "speech_output") {}

// c_form is an ordinary attribute that a script can rebind, so its type is tested on each call.
// The PyList_GET_SIZE and PyList_GET_ITEM macros used by control_at do no checking of their own
// and rely on this.
py::list controls(const Form& f) {
    py::object l = f.c_form.get();
    if (!PyList_Check(l.ptr())) {
        PyErr_Format(PyExc_TypeError, "c_form must be a list, not %s", Py_TYPE(l.ptr())->tp_name);
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::list>(l);
}

std::size_t count(const Form& f) { return static_cast<std::size_t>(py::len(controls(f))); }

// A bad index gives a null object instead of an exception, and callers without a prior guard()
// must test for it. With three controls, 0 to 2 give a control, while -1 and 3 give null; negative
// indexes do not count from the end as they do in Python.
py::object control_at(const Form& f, std::int64_t index) {
    py::list l = controls(f);
    if (index < 0 || index >= static_cast<std::int64_t>(PyList_GET_SIZE(l.ptr()))) {
        return py::object();
    }
    // PyList_GET_ITEM lends its reference. Borrowing takes a new one, so the control stays alive
    // even if the list drops it while the caller still works with it.
    return py::reinterpret_borrow<py::object>(PyList_GET_ITEM(l.ptr(), index));
}

// The code goes to two places: the module-wide form_error, which get_last_error reads, and the
// form's own field. Write errors through here so that the two agree.
void record(Form& f, FormError code) {
    py::int_ v(static_cast<int>(code));
    client().set("form_error", v);
    f.form_error = v;
}

// The shared entry check for methods that take a control index. It records its result even on
// success, so an earlier error is cleared. After form_error_none, callers dereference whole(index)
// and use control_at's result without testing again, so check_control has to turn down non-numbers
// and out-of-range indexes.
FormError guard(Form& f, py::handle index, TypeSet accepted, RangeFault range_fault,
                bool test_active) {
    // The facts are read from a control only when check_control asks for them. control_at can
    // return null, so check_control must call this only with an index below the count it was
    // given.
    auto facts = [&f](std::size_t i) {
        py::object c = control_at(f, static_cast<std::int64_t>(i));
        return ControlFacts{type_of(c), truth(field(c, "active"))};
    };
    const FormError e =
        check_control(f.active, whole(index), count(f), facts, accepted, range_fault, test_active);
    record(f, e);
    return e;
}

namespace {

const TypeSet kTextControls = types({ct_input, ct_status_bar});

// ---- construction and window -------------------------------------------------------------

void create_window(Form& f, py::object title, py::object change_screen_title,
                   py::object say_dialog) {
    // The window counts as open from here on, even when the title is empty and nothing is spoken.
    f.active = true;
    if (truth(change_screen_title)) client().call("show_game_window", title);
    const std::string t = text_of(title);
    if (t.empty()) return;
    // With the title "Save" and say_dialog true, the separate setting speaks "Save Dialog" as one
    // utterance; otherwise "Save" and "Dialog" are two calls, the second passing false so that it
    // differs from the call that starts the announcement.
    if (!truth(f.speak_control_attributes_separately)) {
        host::speak(t, true);
        if (truth(say_dialog)) host::speak("Dialog", false);
    } else if (truth(say_dialog)) {
        host::speak(t + " Dialog", true);
    } else {
        host::speak(t, true);
    }
}

// The control is only marked inactive and keeps its place in c_form, so indexes that a script
// already holds stay valid: after deleting 1 of 0, 1 and 2, the last control is still 2.
bool delete_control(Form& f, py::handle index) {
    if (guard(f, index, any_type, RangeFault::invalid_control) != form_error_none) return false;
    py::object c = control_at(f, *whole(index));
    set_field(c, "active", py::bool_(false));
    if (type_of(c) == ct_progress) f.active_controls -= 1;
    f.control_focus = -1;
    return true;
}

// ---- hotkeys --------------------------------------------------------------------------------

py::object letter_to_key(py::handle character) {
    const auto letter = key_letter(text_of(character));
    if (!letter) return py::int_(-1);
    // Looked up by a name made at run time, so not through the interned-name cache, which
    // keys literals by their address.
    return client().module().attr(py::str(key_constant(*letter)));
}

// Expects the caption with its marks still in it. Both "no marked character" and "marked, but no
// such key" give -1.
py::object shortcut(py::handle caption) {
    const auto marked = marked_character(text_of(caption));
    if (!marked) return py::int_(-1);
    return letter_to_key(py::str(*marked));
}

// An empty string means no marked character, and check_shortcuts skips controls that hold one.
py::str shortcut_letter(py::handle caption) {
    const auto marked = marked_character(text_of(caption));
    return py::str(marked ? *marked : std::string());
}

// Meant to be called repeatedly while the form is in use: each call looks at the keyboard once and
// focuses a control whose shortcut is pressed.
void check_shortcuts(Form& f) {
    const std::size_t n = count(f);
    for (std::size_t i = 0; i < n; ++i) {
        py::object c = control_at(f, static_cast<std::int64_t>(i));
        if (!c) break;   // the form lost controls while an announcement ran
        py::object letter = field(c, "hotkey_letter");
        if (text_of(letter).empty()) continue;
        py::object key = letter_to_key(letter);
        py::object hotkey = field(c, "hotkey");
        const auto k = whole(key);
        const auto h = whole(hotkey);
        // Both fields can be changed from a script, so the key is worked out again from the letter
        // and compared with the stored one. If they differ, or either is not a number, both are
        // cleared and the control has no shortcut until new values are set.
        if (!k || !h || *k != *h) {
            set_field(c, "hotkey_letter", py::str(""));
            set_field(c, "hotkey", py::int_(-1));
            continue;
        }
        // -1 names no key: nothing to ask the keyboard.
        if (*h == -1) continue;
        // Left Alt is tested first, so key_pressed is not called at all while Alt is up.
        if (host::key_down("K_LALT") && truth(client().call("key_pressed", hotkey))) {
            focus2(f, py::int_(static_cast<Py_ssize_t>(i)), py::bool_(true));
        }
    }
}

// ---- roles ----------------------------------------------------------------------------------

std::int64_t holder_of(Form& f, const char* flag) {
    if (!f.active) {
        record(f, form_error_no_window);
        return -1;
    }
    const std::size_t n = count(f);
    for (std::size_t i = 0; i < n; ++i) {
        py::object c = control_at(f, static_cast<std::int64_t>(i));
        if (c && truth(field(c, flag))) return static_cast<std::int64_t>(i);
    }
    return -1;
}

// Sets a flag that one control at a time is meant to hold, such as "primary". The present holder
// is looked up before anything is written, because afterwards the scan could find the new control
// instead.
void set_role(Form& f, const char* flag, py::handle control, py::object state,
              py::handle overwrite) {
    const std::int64_t holder = holder_of(f, flag);
    const auto index = whole(control);
    py::object c = index ? control_at(f, *index) : py::object();
    if (!c) {
        record(f, form_error_invalid_index);
        return;
    }
    // *index can be dereferenced here because c is non-null only when index held a number.
    // role_change just decides: store says whether to write the state, and clear names the control
    // that loses the flag, or is negative for none.
    const RoleChange change =
        role_change(static_cast<int>(holder), static_cast<int>(*index), truth(state),
                    truth(overwrite));
    if (change.store) set_field(c, flag, state);
    if (change.clear >= 0) set_field(control_at(f, change.clear), flag, py::bool_(false));
}

// The two roles are handled independently, so one button can be asked to take both. The overwrite
// choice applies to each.
bool set_button_attributes(Form& f, py::handle index, py::object primary, py::object cancel,
                           py::object overwrite) {
    if (guard(f, index, types({ct_button})) != form_error_none) return false;
    set_role(f, "primary", index, primary, overwrite);
    set_role(f, "cancel", index, cancel, overwrite);
    return true;
}

// ---- creation -------------------------------------------------------------------------------

bool check_globals(Form& f, py::handle required_setting) {
    if (!truth(required_setting)) return false;
    const std::size_t n = count(f);
    for (std::size_t i = 0; i < n; ++i) {
        py::object c = control_at(f, static_cast<std::int64_t>(i));
        if (type_of(c) == ct_progress && truth(field(c, "speak_global"))) return false;
    }
    return true;
}

// The common creation steps up to the kind's own fields: the new control, or none when the
// form is full.
py::object begin_control(Form& f, int type, py::handle caption) {
    record(f, form_error_none);
    if (f.active_controls >= max_active_controls) {
        record(f, form_error_window_full);
        return py::object();
    }
    // The counter is the index of the newest control, not a total. It starts at -1, so the first
    // control raises it to 0, which is also its position in the list.
    f.control_counter += 1;
    f.active_controls += 1;
    py::object c = client().call("control");
    // The list and the caller share this one object, so fields set on c after the append are seen
    // through c_form too.
    controls(f).append(c);
    set_field(c, "type", py::int_(type));
    // The shortcut and its letter are taken from the raw caption; the caption stored below has
    // lost its marks and could no longer supply them.
    set_field(c, "hotkey", shortcut(caption));
    set_field(c, "hotkey_letter", shortcut_letter(caption));
    set_field(c, "caption", py::str(without_marks(text_of(caption))));
    set_field(c, "visible", py::bool_(true));
    set_field(c, "enabled", py::bool_(true));
    return c;
}

// A control keeps its own copy of the form's mode, so set_output_mode has to push a change to
// every existing control.
void give_output_mode(const Form& f, py::handle c) {
    set_field(c, "speech_output", py::int_(f.speech_output));
}

// Meaningful only after begin_control has succeeded; on an empty form it gives -1, the same value
// the create functions use for failure.
py::int_ index_of_last(const Form& f) { return py::int_(f.control_counter); }

py::int_ create_input_box(Form& f, py::object caption, py::object default_text,
                          py::object password_mask, py::object maximum_length,
                          py::object read_only, py::object multiline) {
    py::object c = begin_control(f, ct_input, caption);
    if (!c) return py::int_(-1);
    give_output_mode(f, c);
    const auto limit = whole(maximum_length);
    // A limit of 0, the default, means no cut, and a default_text that is not a str is stored
    // untouched. With limit 5, "abcdefg" becomes "abcde".
    if (limit && *limit > 0 && PyUnicode_Check(default_text.ptr()) &&
        static_cast<std::int64_t>(py::len(default_text)) > *limit) {
        default_text = default_text[py::slice(0, static_cast<Py_ssize_t>(*limit), 1)];
        // This is a notice, not a refusal: the box is still created and its index returned. It
        // must come after begin_control, which clears the error.
        record(f, form_error_text_too_long);
    }
    set_field(c, "text", default_text);
    // A start of -1 with length 0 stands for no selection, the same pair that set_text restores.
    set_field(c, "sel_start", py::int_(-1));
    set_field(c, "sel_length", py::int_(0));
    set_field(c, "max_length", maximum_length);
    py::str mask(text_of(password_mask));
    // Only the first character is kept as the mask: "**" is stored as "*", and an empty mask stays
    // empty.
    set_field(c, "password_mask", mask[py::slice(0, 1, 1)]);
    set_field(c, "read_only", read_only);
    set_field(c, "multiline", multiline);
    return index_of_last(f);
}

py::int_ create_button(Form& f, py::object caption, py::object primary, py::object cancel,
                       py::object overwrite) {
    py::object c = begin_control(f, ct_button, caption);
    if (!c) return py::int_(-1);
    give_output_mode(f, c);
    // Works only once the control is in the list with its type set, because set_button_attributes
    // looks it up by index and accepts nothing but a button.
    set_button_attributes(f, index_of_last(f), primary, cancel, overwrite);
    return index_of_last(f);
}

py::int_ create_list(Form& f, py::object caption, py::object maximum_items,
                     py::object multiselect) {
    py::object c = begin_control(f, ct_list, caption);
    if (!c) return py::int_(-1);
    // Lists keep their item limit in the same field that input boxes use for their text limit, so
    // the meaning of max_length depends on the control's type.
    set_field(c, "max_length", maximum_items);
    set_field(c, "list_multiselect", multiselect);
    give_output_mode(f, c);
    return index_of_last(f);
}

py::int_ create_checkbox(Form& f, py::object caption, py::object initial_value,
                         py::object read_only) {
    py::object c = begin_control(f, ct_checkbox, caption);
    if (!c) return py::int_(-1);
    set_field(c, "checked", initial_value);
    set_field(c, "read_only", read_only);
    give_output_mode(f, c);
    return index_of_last(f);
}

py::int_ create_progress_bar(Form& f, py::object caption, py::object speak_erval,
                             py::object speak_global) {
    py::object c = begin_control(f, ct_progress, caption);
    if (!c) return py::int_(-1);
    // Python's own multiplication keeps the number's kind: the default 5 becomes 5000 and 0.5
    // becomes 500.0. The C API returns null with a Python exception set, which has to be thrown
    // on.
    py::object ms = py::reinterpret_steal<py::object>(
        PyNumber_Multiply(speak_erval.ptr(), py::int_(1000).ptr()));
    if (!ms) throw py::error_already_set();
    set_field(c, "speak_erval", ms);
    // The request may be turned down: the bar stores what check_globals grants, not what the
    // caller passed.
    set_field(c, "speak_global", py::bool_(check_globals(f, speak_global)));
    give_output_mode(f, c);
    // The bar takes over the module's values as they stand at creation; define_audio_form makes
    // sure both names exist.
    set_field(c, "beeping_progress", client().get("progressbeep"));
    set_field(c, "ui_speech", client().get("ui_speech"));
    return index_of_last(f);
}

py::int_ create_status_bar(Form& f, py::object caption, py::object text) {
    py::object c = begin_control(f, ct_status_bar, caption);
    if (!c) return py::int_(-1);
    set_field(c, "text", text);
    give_output_mode(f, c);
    set_field(c, "ui_speech", client().get("ui_speech"));
    return index_of_last(f);
}

// ---- queries and setters --------------------------------------------------------------------

// A query of one field: the control check, then the field, or `neutral`.
py::object query(Form& f, py::handle index, TypeSet accepted, const char* name,
                 py::object neutral) {
    if (guard(f, index, accepted) != form_error_none) return neutral;
    return field(control_at(f, *whole(index)), name);
}

// Reading consumes the press: the flag is cleared, so a second call gives False until the button
// is pressed again. The old value is fetched first because it is the result.
py::object is_pressed(Form& f, py::handle index) {
    if (guard(f, index, types({ct_button})) != form_error_none) return py::bool_(false);
    py::object c = control_at(f, *whole(index));
    py::object was = field(c, "pressed");
    set_field(c, "pressed", py::bool_(false));
    return was;
}

// The value is stored exactly as the script gave it, with no conversion or check; only the
// control's index and type are tested.
bool set_one(Form& f, py::handle index, TypeSet accepted, const char* name, py::object value) {
    if (guard(f, index, accepted) != form_error_none) return false;
    set_field(control_at(f, *whole(index)), name, std::move(value));
    return true;
}

bool set_state(Form& f, py::handle index, py::object enabled, py::object visible) {
    if (guard(f, index, any_type, RangeFault::invalid_control) != form_error_none) return false;
    py::object c = control_at(f, *whole(index));
    set_field(c, "enabled", std::move(enabled));
    set_field(c, "visible", std::move(visible));
    return true;
}

// Accepts 0 to 4. A refused mode changes nothing and, unlike the guarded setters, leaves
// form_error alone, so the return value is the only sign.
bool set_output_mode(Form& f, py::handle mode) {
    const auto m = whole(mode);
    if (!m || *m < 0 || *m > 4) return false;
    // Stored on the form first, because give_output_mode reads it from there, both in the loop
    // below and for controls created later.
    f.speech_output = *m;
    const std::size_t n = count(f);
    for (std::size_t i = 0; i < n; ++i) {
        give_output_mode(f, control_at(f, static_cast<std::int64_t>(i)));
    }
    return true;
}

bool set_speech_verbosity_options(Form& f, py::handle index, py::object selection,
                                  py::object unselection, py::object deletion,
                                  py::object percentage, py::object echo) {
    if (guard(f, index) != form_error_none) return false;
    py::object c = control_at(f, *whole(index));
    set_field(c, "highlight_selection_speech_text", std::move(selection));
    set_field(c, "highlight_unselection_speech_text", std::move(unselection));
    set_field(c, "percentage_speech_text", std::move(percentage));
    set_field(c, "delete_speech_text", std::move(deletion));
    set_field(c, "echo_flag", std::move(echo));
    return true;
}

// ---- text and caption -----------------------------------------------------------------------

py::object get_text(Form& f, py::handle index) {
    return query(f, index, kTextControls, "text", py::str(""));
}

bool set_caption(Form& f, py::handle index, py::object new_text) {
    return set_one(f, index, kTextControls, "caption", std::move(new_text));
}

bool add_text(Form& f, py::handle index, py::object new_text, py::handle position) {
    if (guard(f, index, kTextControls) != form_error_none) return false;
    py::object c = control_at(f, *whole(index));
    const auto length = static_cast<std::int64_t>(py::len(field(c, "text")));
    const auto pos = whole(position);
    // For the text "abc" the length is 3: position 3 is accepted as the end, 4 is refused with
    // form_error_invalid_index, and -1 is turned into 3 below.
    if (!pos || *pos > length) {
        record(f, form_error_invalid_index);
        return false;
    }
    const std::int64_t at = *pos == -1 ? length : *pos;
    field(c, "add_silent")(new_text, at);
    return true;
}

bool edit_text(Form& f, py::handle index, py::object new_text, py::object position,
               py::object edit_mode) {
    if (guard(f, index, kTextControls) != form_error_none) return false;
    // Position and mode are handed to the control's edit_silent as given; the range test that
    // add_text makes is not repeated here.
    field(control_at(f, *whole(index)), "edit_silent")(new_text, position, edit_mode);
    return true;
}

// ---- the class ------------------------------------------------------------------------------

void define_audio_form(host::Namespace& ns) {
    py::module_& m = ns.module();
    // Values the progress and status bars take over; a false progressbeep keeps the progress
    // reports spoken.
    if (!ns.has("progressbeep")) ns.set("progressbeep", py::bool_(false));
    if (!ns.has("ui_speech")) ns.set("ui_speech", py::bool_(true));

    const host::SlotClass& slots = host::SlotClass::define(
        m, "audio_form", kFormFields, {}, [](const std::vector<py::object>&) {
            // As reset() leaves a form.
            host::gset("musiccheck", client().get("true"));
            // Values are in kFormFields order. The list is built anew on each call, so two forms
            // never start with the same c_form object. The two -1 entries are the control counter
            // and the focus, both meaning "none yet".
            return std::vector<py::object>{py::bool_(false), py::bool_(false), py::list(),
                                           py::int_(0),      py::int_(-1),     py::int_(0),
                                           py::int_(-1),     py::int_(0)};
        });
    // Has to happen before a method can run, because Form(py::handle) finds an object's slots
    // through this pointer. The class object must therefore live as long as the module is used.
    form_class() = &slots;
    py::setattr(slots.type(), "__doc__", py::str("A dialog of up to 50 controls, heard and typed."));
    host::SlotMethods<Form> cls(slots);

    cls.def("reset", &reset);
    cls.def("create_window", &create_window, py::arg("window_title"),
            py::arg("change_screen_title") = true, py::arg("say_dialog") = true);
    cls.def("delete_control", &delete_control, py::arg("control_index"));
    cls.def("create_input_box", &create_input_box, py::arg("caption"),
            py::arg("default_text") = "", py::arg("password_mask") = "",
            py::arg("maximum_length") = 0, py::arg("read_only") = false,
            py::arg("multiline") = false);
    cls.def("create_button", &create_button, py::arg("caption"), py::arg("primary") = false,
            py::arg("cancel") = false, py::arg("overwrite") = true);
    cls.def("set_button_attributes", &set_button_attributes, py::arg("control_index"),
            py::arg("primary"), py::arg("cancel"), py::arg("overwrite") = true);
    cls.def("create_list", &create_list, py::arg("caption"), py::arg("maximum_items") = 0,
            py::arg("multiselect") = false);
    cls.def("create_checkbox", &create_checkbox, py::arg("caption"),
            py::arg("initial_value") = false, py::arg("read_only") = false);
    cls.def("create_progress_bar", &create_progress_bar, py::arg("caption"),
            py::arg("speak_erval") = 5, py::arg("speak_global") = true);
    cls.def("create_status_bar", &create_status_bar, py::arg("caption"), py::arg("text"));

    cls.def("focus2", &focus2, py::arg("tab_index"), py::arg("interrupt_previous_speech"));
    cls.def("focus", [](Form& f, py::object index) {
        return focus2(f, index, py::bool_(false));
    }, py::arg("control_id"));
    cls.def("check", &check, py::arg("tab_index"));
    cls.def("check_globals", &check_globals, py::arg("required_setting"));

    cls.def("get_default_button", &get_default_button);
    cls.def("get_cancel_button", &get_cancel_button);
    cls.def("get_current_focus", &get_current_focus);
    cls.def("set_primary", [](Form& f, py::object control, py::object state, py::object ow) {
        set_role(f, "primary", control, state, ow);
    }, py::arg("control"), py::arg("state"), py::arg("overwrite"));
    cls.def("set_cancel", [](Form& f, py::object control, py::object state, py::object ow) {
        set_role(f, "cancel", control, state, ow);
    }, py::arg("control"), py::arg("state"), py::arg("overwrite"));

    // The inner lambda outlives this helper, so it copies accepted, name and neutral. The name is
    // copied only as a pointer, which works because the calls below pass string literals. The
    // neutral object is shared by all calls of a query, so keep it immutable.
    auto def_query = [&cls](const char* op, TypeSet accepted, const char* name,
                            py::object neutral) {
        cls.def(op, [accepted, name, neutral](Form& f, py::object index) {
            return query(f, index, accepted, name, neutral);
        }, py::arg("control_index"));
    };
    def_query("is_visible", any_type, "visible", py::bool_(false));
    def_query("is_enabled", any_type, "enabled", py::bool_(false));
    def_query("is_read_only", types({ct_input, ct_checkbox}), "read_only", py::bool_(false));
    def_query("is_multiline", types({ct_input}), "multiline", py::bool_(false));
    def_query("is_checked", types({ct_checkbox}), "checked", py::bool_(false));
    def_query("get_caption", any_type, "caption", py::str(""));
    def_query("get_progress", types({ct_progress}), "progress", py::int_(-1));
    def_query("get_control_type", any_type, "type", py::int_(-1));
    cls.def("is_pressed", &is_pressed, py::arg("control_index"));
    cls.def("get_control_attributes", [](Form& f, py::object index) -> py::object {
        if (guard(f, index) != form_error_none) return py::str("");
        return field(control_at(f, *whole(index)), "type_to_name")();
    }, py::arg("control_index"));
    // The counter is the last index, so a counter of 2 gives 3 and an empty form's -1 gives 0.
    // Deleted controls are still counted, since they keep their index.
    cls.def("get_control_count", [](Form& f) { return f.control_counter.value() + 1; });
    // Reads the module-wide code, so with several forms it reports the latest error recorded by
    // any of them.
    cls.def("get_last_error", [](Form&) { return client().get("form_error"); });

    cls.def("set_checkbox_mark", [](Form& f, py::object index, py::object checked) {
        return set_one(f, index, types({ct_checkbox}), "checked", checked);
    }, py::arg("control_index"), py::arg("checked"));
    cls.def("set_overwrite_mode", [](Form& f, py::object index, py::object overwrite) {
        return set_one(f, index, types({ct_input}), "overwrite", overwrite);
    }, py::arg("control_index"), py::arg("overwrite"));
    cls.def("set_state", &set_state, py::arg("control_index"), py::arg("enabled"),
            py::arg("visible"));
    cls.def("set_output_mode", &set_output_mode, py::arg("speech_output"));
    cls.def("set_speech_verbosity_options", &set_speech_verbosity_options,
            py::arg("control_index"), py::arg("highlight_selection"),
            py::arg("highlight_unselection"), py::arg("deletion"), py::arg("percentage"),
            py::arg("keyboard_echo"));

    cls.def("get_text", &get_text, py::arg("control_index"));
    cls.def("set_text", [](Form& f, py::object index, py::object text) {
        return set_text(f, index, text);
    }, py::arg("control_index"), py::arg("new_text"));
    cls.def("set_caption", &set_caption, py::arg("control_index"), py::arg("new_text"));
    cls.def("add_text", &add_text, py::arg("control_index"), py::arg("new_text"),
            py::arg("position") = -1);
    cls.def("edit_text", &edit_text, py::arg("control_index"), py::arg("new_text"),
            py::arg("position"), py::arg("edit_mode") = 1);

    cls.def("shortcut", [](Form&, py::object caption) { return shortcut(caption); },
            py::arg("caption_text"));
    cls.def("shortcut_letter", [](Form&, py::object caption) { return shortcut_letter(caption); },
            py::arg("caption_text"));
    cls.def("letter_to_key", [](Form&, py::object c) { return letter_to_key(c); },
            py::arg("char"));
    cls.def("check_shortcuts", &check_shortcuts);

    define_list_operations(cls);
    define_monitor_and_music(cls);

    cls.def("__repr__", [](const Form& f) {
        return "<audio_form with " + std::to_string(count(f)) + " controls" +
               (f.active ? ">" : ", window not open>");
    });
}

}  // namespace

// ---- shared with the monitor and the lists --------------------------------------------------

void reset(Form& f) {
    host::gset("musiccheck", client().get("true"));
    f.control_focus = -1;
    // The counter and the list go back together: the next control gets index 0, which must be its
    // position in the new, empty list.
    f.control_counter = -1;
    f.speech_output = 0;
    f.c_form = py::list();
}

// Makes its own checks instead of using guard(). Their order decides the error reported: a control
// that is both hidden and deleted gives form_error_control_invisible.
py::object focus2(Form& f, py::handle tab_index, py::object interrupt_previous_speech) {
    record(f, form_error_none);
    if (!f.active) {
        record(f, form_error_no_window);
        return py::bool_(false);
    }
    const auto index = whole(tab_index);
    py::object c = index ? control_at(f, *index) : py::object();
    if (!c) {
        record(f, form_error_invalid_control);
        return py::bool_(false);
    }
    if (!truth(field(c, "visible"))) {
        record(f, form_error_control_invisible);
        return py::bool_(false);
    }
    if (!truth(field(c, "active"))) {
        record(f, form_error_invalid_control);
        return py::bool_(false);
    }
    // Set before the control's focus method runs, so code called from that method already sees the
    // new index.
    f.control_focus = *index;
    field(c, "focus")(interrupt_previous_speech, f.speak_control_attributes_separately.get());
    // Counted after the focus call, which runs Python code and may have changed the list. The null
    // test in the loop covers controls lost while it runs.
    const std::size_t n = count(f);
    for (std::size_t i = 0; i < n; ++i) {
        if (static_cast<std::int64_t>(i) == *index) continue;
        py::object other = control_at(f, static_cast<std::int64_t>(i));
        // get_current_focus returns the first control with this flag set, so a flag left on an
        // earlier control would hide the new one.
        if (other) set_field(other, "focused", py::bool_(false));
    }
    return py::bool_(true);
}

// Needs only an existing index: neither the window nor the control's active flag is tested, and a
// successful call leaves form_error unchanged.
void check(Form& f, py::handle tab_index) {
    const auto index = whole(tab_index);
    py::object c = index ? control_at(f, *index) : py::object();
    if (!c) {
        record(f, form_error_invalid_index);
        return;
    }
    field(c, "check")();
}

std::int64_t get_default_button(Form& f) { return holder_of(f, "primary"); }
std::int64_t get_cancel_button(Form& f) { return holder_of(f, "cancel"); }
// Searches the controls' focused flags and does not read the form's control_focus field.
std::int64_t get_current_focus(Form& f) { return holder_of(f, "focused"); }

py::object set_text(Form& f, py::handle control_index, py::handle new_text) {
    if (guard(f, control_index, kTextControls) != form_error_none) return py::bool_(false);
    py::object c = control_at(f, *whole(control_index));
    // None clears the text, and other values are turned into strings first. Line breaks are then
    // brought to CRLF, so the stored text can be longer than the one passed in.
    set_field(c, "text", py::str(crlf_line_breaks(text_of(new_text))));
    set_field(c, "sel_start", py::int_(-1));
    // A new text ends any selection of the old one.
    set_field(c, "sel_length", py::int_(0));
    return py::bool_(true);
}

// Hands the definition to the load steps; until it has run, form_class() is null and the Python
// class does not exist.
QL_AT_LOAD_STEP(13, 200, &define_audio_form);

}  // namespace audioform
