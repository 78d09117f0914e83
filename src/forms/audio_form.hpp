// The audio form: the client's own dialog, heard and typed, never seen.
//
// A form is a Python-visible object (`audio_form`) holding its controls in `c_form`, in creation
// order; a control's index is its position there, and a deleted control keeps its place. The
// controls are the client's `control` objects, read and written through their Python-visible
// fields and methods. Every operation that refuses reports it by a neutral result and records a
// code as the last error, the module-level `form_error` shared by all forms (and mirrored in the
// form's own `form_error`). The decisions are made by the plain rules of form_rules.hpp and
// friends; this layer gathers the facts and applies the outcome.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>

#include "forms/form_rules.hpp"
#include "host/host.hpp"
#include "host/slot_class.hpp"

namespace audioform {

namespace py = pybind11;

// A form as its operations see it. The class `audio_form` keeps these fields in fixed slots of
// its instances (host/slot_class.hpp), and any other attribute in the instance's __dict__;
// each is read and set in the instance's own slot. The whole numbers are host ints (anything
// else stored there makes the next operation that reads it raise TypeError), `active` is read
// by its truth and `c_form` must be a list.
class Form {
public:
    explicit Form(py::handle self);

    host::FlagSlot active;   // the window is open
    host::Slot speak_control_attributes_separately;
    host::Slot c_form;
    host::Slot form_error;
    host::WholeSlot control_counter;
    host::WholeSlot active_controls;
    host::WholeSlot control_focus;
    host::WholeSlot speech_output;

private:
    explicit Form(PyObject** slots);
};

// ---- values -------------------------------------------------------------------------------

// A whole number (a Python int, bools included); none for anything else or one beyond 64 bits.
std::optional<std::int64_t> whole(py::handle v);
using host::truth;
py::object field(py::handle control, const char* name);
void set_field(py::handle control, const char* name, py::object value);
int type_of(py::handle control);
// The host's text of a caption or message argument (None gives the empty text).
std::string text_of(py::handle v);

// ---- the form -------------------------------------------------------------------------------

// The controls (`c_form`), which must be a list.
py::list controls(const Form& f);
std::size_t count(const Form& f);
// The control at an index known to be within the form; none when the form has shrunk since.
py::object control_at(const Form& f, std::int64_t index);

// Records `code` as the last error.
void record(Form& f, FormError code);

// Runs the control check on `index`, records its outcome and returns it.
FormError guard(Form& f, py::handle index, TypeSet accepted = any_type,
                RangeFault range_fault = RangeFault::invalid_index, bool test_active = true);

// Operations the monitor and the list operations use.
void reset(Form& f);
py::object focus2(Form& f, py::handle tab_index, py::object interrupt_previous_speech);
void check(Form& f, py::handle tab_index);
std::int64_t get_default_button(Form& f);
std::int64_t get_cancel_button(Form& f);
std::int64_t get_current_focus(Form& f);
py::object set_text(Form& f, py::handle control_index, py::handle new_text);

// Definitions of each part of the class.
void define_list_operations(host::SlotMethods<Form>& cls);
void define_monitor_and_music(host::SlotMethods<Form>& cls);

}  // namespace audioform
