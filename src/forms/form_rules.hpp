// The rules an audio form applies to its controls, as plain C++: the control check and its
// error codes, the Tab search, which button Enter presses, and how a default or cancel role
// passes from one button to another. The Python-facing form (audio_form.cpp) gathers the facts
// from its controls and applies what these functions decide.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

namespace audioform {

// Control type codes, shared with the controls.
enum ControlType : int {
    ct_button = 0,
    ct_input = 1,
    ct_checkbox = 2,
    ct_progress = 3,
    ct_status_bar = 4,
    ct_list = 5,
    ct_slider = 6,
};

// The form's error codes; the last one recorded is the form's last error.
enum FormError : int {
    form_error_none = 0,
    form_error_invalid_index = 1,
    form_error_invalid_control = 2,
    form_error_invalid_value = 3,
    form_error_invalid_operation = 4,
    form_error_no_window = 5,
    form_error_window_full = 6,
    form_error_text_too_long = 7,
    form_error_list_empty = 8,
    form_error_list_full = 9,
    form_error_invalid_list_index = 10,
    form_error_control_invisible = 11,
    form_error_no_controls_visible = 12,
};

// The most controls a form counts at a time.
inline constexpr std::int64_t max_active_controls = 50;

// A set of accepted control types; `any_type` accepts every control.
using TypeSet = unsigned;
inline constexpr TypeSet any_type = 0;
constexpr TypeSet types(std::initializer_list<int> ts) {
    TypeSet s = 0;
    for (int t : ts) s |= 1u << static_cast<unsigned>(t);
    return s;
}
bool accepts(TypeSet set, int type);

// What the check reads of the control at a valid index.
struct ControlFacts {
    int type = -1;
    bool active = true;
};

// The code recorded for an index outside the form: most operations say "invalid index",
// a few (delete_control, set_state, focus2) say "invalid control".
enum class RangeFault { invalid_index, invalid_control };

// The control check: window open, index within the form (a missing index, one that is not a
// whole number, counts as outside), type accepted, control not deleted; the first failing test
// gives its code. With `test_active` false the deletion test is left to the caller, for the
// operations that test something of their own between the type and the deletion.
// `facts` is asked only for an index within the form.
FormError check_control(bool window_open, std::optional<std::int64_t> index, std::size_t count,
                        const std::function<ControlFacts(std::size_t)>& facts,
                        TypeSet accepted = any_type,
                        RangeFault range_fault = RangeFault::invalid_index,
                        bool test_active = true);

// ---- Tab and Shift+Tab ----------------------------------------------------------------------

enum class TabOutcome {
    ignored,        // no control, an Alt key held, or the only control already focused
    none_visible,   // no other control can take the focus; the focus stays at the start
    moved,          // `focus` is the control that takes the focus
};

struct TabResult {
    TabOutcome outcome = TabOutcome::ignored;
    int focus = -1;   // the form's focus index afterwards
};

// One Tab (or Shift+Tab with `backward`) over the controls whose entry in `takeable` says
// whether they can take the focus (visible and not deleted). `focus` is the focus index before
// the key; one outside the form counts as none (-1). The search steps with wrap-around, never
// tests the start again, and ends once every control has been tried.
TabResult tab_move(const std::vector<bool>& takeable, int focus, bool alt_held, bool backward);

// ---- Enter and the roles ----------------------------------------------------------------------

// The control whose `pressed` Enter sets, or -1: the focused control when it is a button,
// else the default button. `focused_type` is the type of the control at `focused` (ignored
// when `focused` is -1). The caller has already left Enter to a focused multi-line input box.
int enter_target(int defaults, int focused, int focused_type);

// How giving (`state` true) or taking away a default or cancel role changes the flags:
// `store` says whether the control's own flag takes `state`; `clear` is another control whose
// flag becomes false, or -1.
struct RoleChange {
    bool store = false;
    int clear = -1;
};
RoleChange role_change(int holder, int control, bool state, bool overwrite);

}  // namespace audioform
