// The control check, the Tab search, Enter's target and the passing of button roles.
#include <gtest/gtest.h>

#include <vector>

#include "forms/form_rules.hpp"

namespace {

using namespace audioform;

// Arguments and expected answer for one check_control() call. An empty `index` stands for a value
// that is not a whole number. `fault` picks the error reported for a bad index, and `test_active`
// false leaves a deleted control to the caller.
struct CheckCase {
    const char* what;
    bool open;
    std::optional<std::int64_t> index;
    TypeSet accepted;
    RangeFault fault;
    bool test_active;
    FormError want;
};

// The order is window, index, type, deletion. Rows that break several rules at once pin it down: a
// closed window with index 99 must report the window, since the index means nothing without one.
TEST(FormCheck, GuardsRunInOrderAndTheFirstFailureDecides) {
    // Controls: 0 a live button, 1 a deleted input box, 2 a live list.
    const std::vector<ControlFacts> controls{{ct_button, true}, {ct_input, false}, {ct_list, true}};
    const TypeSet input_or_bar = types({ct_input, ct_status_bar});
    const CheckCase cases[] = {
        {"closed window wins over a bad index", false, 99, any_type, RangeFault::invalid_index,
         true, form_error_no_window},
        {"closed window wins over everything", false, 0, input_or_bar,
         RangeFault::invalid_index, true, form_error_no_window},
        {"index -1", true, -1, any_type, RangeFault::invalid_index, true,
         form_error_invalid_index},
        {"index equal to the count", true, 3, any_type, RangeFault::invalid_index, true,
         form_error_invalid_index},
        {"index that is not a whole number", true, std::nullopt, any_type,
         RangeFault::invalid_index, true, form_error_invalid_index},
        {"range fault reported as invalid control", true, 3, any_type,
         RangeFault::invalid_control, true, form_error_invalid_control},
        {"wrong type", true, 0, input_or_bar, RangeFault::invalid_index, true,
         form_error_invalid_control},
        {"deleted control of the right type", true, 1, input_or_bar, RangeFault::invalid_index,
         true, form_error_invalid_control},
        {"deleted control, deletion left to the caller", true, 1, input_or_bar,
         RangeFault::invalid_index, false, form_error_none},
        {"any type accepts a list", true, 2, any_type, RangeFault::invalid_index, true,
         form_error_none},
        {"deleted control with any type", true, 1, any_type, RangeFault::invalid_index, true,
         form_error_invalid_control},
    };
    for (const auto& c : cases) {
        int asked = 0;
        // Stands in for the form's control table and counts its calls. The bounds are checked here
        // as well, so a lookup with a bad index shows up with the row's name before at() throws.
        auto facts = [&](std::size_t i) {
            ++asked;
            EXPECT_LT(i, controls.size()) << c.what;
            return controls.at(i);
        };
        EXPECT_EQ(check_control(c.open, c.index, controls.size(), facts, c.accepted, c.fault,
                                c.test_active),
                  c.want)
            << c.what;
        // A refused call must not reach the lookup, because the index may point outside the table.
        // The 3 is the number of controls declared above and has to change along with that list.
        if (!c.open || !c.index || *c.index < 0 || *c.index >= 3) {
            EXPECT_EQ(asked, 0) << c.what << ": a control was read for a refused index";
        }
    }
}

// With a count of 0 even index 0 is out of range. The lookup reports a failure if it is called at
// all, and the default arguments must give invalid_index as the range fault.
TEST(FormCheck, AnEmptyFormRefusesEveryIndex) {
    auto never = [](std::size_t) -> ControlFacts {
        ADD_FAILURE() << "no control to read";
        return {};
    };
    for (std::int64_t i : {-1, 0, 1}) {
        EXPECT_EQ(check_control(true, i, 0, never), form_error_invalid_index);
    }
}

// `takeable` holds one flag per control, true where Tab may stop. A focus of -1 means that no
// control has it, both before and after the move.
struct TabCase {
    const char* what;
    std::vector<bool> takeable;
    int focus;
    bool alt;
    bool backward;
    TabOutcome outcome;
    int focus_after;
};

// The search steps one control at a time in the given direction and wraps at either end. From 2 in
// {true, true, true, false, true} it passes 3 and stops at 4. Finding no other control leaves the
// focus where it was and reports none_visible. A held Alt key, an empty form, or a single control
// that already has the focus is ignored instead, with no search result to report.
TEST(FormTab, SearchWrapsSkipsAndEnds) {
    const std::vector<bool> five(5, true);
    const TabCase cases[] = {
        {"forward", five, 2, false, false, TabOutcome::moved, 3},
        {"backward", five, 2, false, true, TabOutcome::moved, 1},
        {"forward wraps to 0", five, 4, false, false, TabOutcome::moved, 0},
        {"backward wraps to the last", five, 0, false, true, TabOutcome::moved, 4},
        {"skips hidden or deleted", {true, true, true, false, true}, 2, false, false,
         TabOutcome::moved, 4},
        {"skips backward over several", {true, false, false, true}, 3, false, true,
         TabOutcome::moved, 0},
        {"all others hidden: back at the start", {false, false, true, false, false}, 2, false,
         false, TabOutcome::none_visible, 2},
        {"the start hidden too", {false, false, false}, 1, false, true,
         TabOutcome::none_visible, 1},
        {"no focus: first from 0 up", {false, true, true}, -1, false, false, TabOutcome::moved,
         1},
        {"no focus: first from the last down", {true, true, false}, -1, false, true,
         TabOutcome::moved, 1},
        {"no focus and nothing can take it", {false, false, false}, -1, false, false,
         TabOutcome::none_visible, -1},
        {"no focus, backward, nothing can take it", {false, false}, -1, false, true,
         TabOutcome::none_visible, -1},
        {"no controls", {}, -1, false, false, TabOutcome::ignored, -1},
        {"an Alt key held", five, 2, true, false, TabOutcome::ignored, 2},
        {"the only control has the focus", {true}, 0, false, false, TabOutcome::ignored, 0},
        {"the only control, no focus yet", {true}, -1, false, false, TabOutcome::moved, 0},
        {"a focus outside the form counts as none", {true, true}, 7, false, false,
         TabOutcome::moved, 0},
    };
    for (const auto& c : cases) {
        // A focus outside the form, such as 7 with two controls, is treated like -1, so a forward
        // search starts at 0 and a backward one at the last control.
        const TabResult r = tab_move(c.takeable, c.focus, c.alt, c.backward);
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        EXPECT_EQ(r.focus, c.focus_after) << c.what;
    }
}

// The type of the focused control decides: a button is its own target even when another is the
// default, and other types fall back to the default. With no default either, the answer is -1. For
// default 4 and focus 2, a button gives 2 and a list gives 4.
TEST(FormEnter, FocusedButtonWinsOverTheDefault) {
    struct Case {
        int defaults, focused, focused_type, want;
    } cases[] = {
        {-1, -1, -1, -1},                 // nothing focused, no default
        {-1, 2, ct_button, 2},            // a focused button
        {-1, 2, ct_checkbox, -1},         // another control, no default
        {4, -1, -1, 4},                   // nothing focused: the default
        {4, 2, ct_button, 2},             // a focused button, not the default
        {4, 2, ct_input, 4},              // single-line input box: the default
        {4, 2, ct_list, 4},
        {4, 2, ct_progress, 4},
        {4, 4, ct_button, 4},             // the default itself focused
    };
    for (const auto& c : cases) {
        EXPECT_EQ(enter_target(c.defaults, c.focused, c.focused_type), c.want)
            << c.defaults << " " << c.focused << " " << c.focused_type;
    }
}

// role_change() only returns a decision. `store` says whether the new state is to be written to
// `control`, and `clear` names the control that must lose the role first, or -1 for none.
TEST(FormRoles, TakingOverFollowsOverwrite) {
    struct Case {
        const char* what;
        int holder, control;
        bool state, overwrite;
        bool store;
        // Only one control may hold the role, so a takeover has to name the old holder: holder 1,
        // control 2 and overwrite give store true and clear 1. A control that already holds it is
        // never told to clear itself.
        int clear;
    } cases[] = {
        {"give up the role", 1, 1, false, true, true, -1},
        {"take away from a non-holder", 1, 2, false, false, true, -1},
        {"first holder", -1, 2, true, false, true, -1},
        {"take over", 1, 2, true, true, true, 1},
        {"may not take over", 1, 2, true, false, false, -1},
        {"already the holder, overwrite", 2, 2, true, true, true, -1},
        {"already the holder, no overwrite", 2, 2, true, false, false, -1},
    };
    for (const auto& c : cases) {
        const RoleChange r = role_change(c.holder, c.control, c.state, c.overwrite);
        EXPECT_EQ(r.store, c.store) << c.what;
        EXPECT_EQ(r.clear, c.clear) << c.what;
    }
}

}  // namespace
