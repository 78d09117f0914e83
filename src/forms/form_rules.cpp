/*
 * Decides form questions from plain values: the caller passes facts in and gets back an error
 * code, a focus index or the flags to change. check_control uses accepts for its type test; the
 * Tab, Enter and role rules stand on their own.
 */
#include "forms/form_rules.hpp"

namespace audioform {

bool accepts(TypeSet set, int type) {
    if (set == any_type) return true;
    // A type outside 0 to 31 has no bit in the set, and shifting by it would be undefined.
    if (type < 0 || type > 31) return false;
    return (set >> static_cast<unsigned>(type)) & 1u;
}

FormError check_control(bool window_open, std::optional<std::int64_t> index, std::size_t count,
                        const std::function<ControlFacts(std::size_t)>& facts, TypeSet accepted,
                        RangeFault range_fault, bool test_active) {
    if (!window_open) return form_error_no_window;
    if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= count) {
        return range_fault == RangeFault::invalid_index ? form_error_invalid_index
                                                        : form_error_invalid_control;
    }
    const ControlFacts f = facts(static_cast<std::size_t>(*index));
    if (!accepts(accepted, f.type)) return form_error_invalid_control;
    if (test_active && !f.active) return form_error_invalid_control;
    return form_error_none;
}

TabResult tab_move(const std::vector<bool>& takeable, int focus, bool alt_held, bool backward) {
    const int n = static_cast<int>(takeable.size());
    const int last = n - 1;
    if (focus < -1 || focus > last) focus = -1;
    if (last < 0 || alt_held) return {TabOutcome::ignored, focus};
    if (last == 0 && focus == 0) return {TabOutcome::ignored, focus};

    const int start = focus;
    auto step = [&](int i) {
        if (backward) return i - 1 < 0 ? last : i - 1;
        return i + 1 > last ? 0 : i + 1;
    };
    // With controls 0 to 2, focus 2 and only 0 takeable, the first forward step wraps to 0 and the
    // focus moves there. With no start, the search begins at 0, or at the last control when going
    // backward.
    int cur = step(start);
    int tried = 1;
    while (!takeable[static_cast<std::size_t>(cur)]) {
        cur = step(cur);
        ++tried;
        // Back at the start, or (with no start) every control tried once.
        if (cur == start || tried > n) return {TabOutcome::none_visible, start};
    }
    return {TabOutcome::moved, cur};
}

int enter_target(int defaults, int focused, int focused_type) {
    if (focused >= 0 && focused_type == ct_button) return focused;
    return defaults >= 0 ? defaults : -1;
}

RoleChange role_change(int holder, int control, bool state, bool overwrite) {
    if (!state) return {true, -1};
    if (holder < 0) return {true, -1};
    if (!overwrite) return {false, -1};
    // A control that already holds the role is not named for clearing, or the state just stored in
    // it would be lost.
    return {true, holder != control ? holder : -1};
}

}  // namespace audioform
