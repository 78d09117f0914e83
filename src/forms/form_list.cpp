/*
 * Bookkeeping rules for a list, worked out from plain values: whether an item fits or exists,
 * which items count as chosen, and where the cursor lands after a deletion.
 */
#include "forms/form_list.hpp"

#include <algorithm>

namespace audioform {

bool list_full(std::int64_t max_items, std::size_t count) {
    // A limit of 0 or less means no limit; without the first test a limit of 0 would make every
    // list full.
    return max_items > 0 && static_cast<std::uint64_t>(max_items) <= count;
}

bool add_position_ok(std::int64_t position, std::size_t count) {
    return position >= -1 && position <= static_cast<std::int64_t>(count);
}

bool item_index_ok(std::int64_t index, std::size_t count) {
    return index >= 0 && index < static_cast<std::int64_t>(count);
}

std::vector<int> list_selections(const std::vector<bool>& marks, bool multiselect, int position) {
    std::vector<int> out;
    if (multiselect) {
        for (std::size_t i = 0; i < marks.size(); ++i) {
            if (marks[i]) out.push_back(static_cast<int>(i));
        }
    }
    if (out.empty() && position > -1) out.push_back(position);
    return out;
}

int cursor_after_item_deletion(int position, int last_after, bool reset) {
    if (last_after < 0 || reset) return -1;
    // With items 0 to 4 left, a cursor at 3 goes to 2 and a cursor at 0 stays at 0.
    return std::clamp(position - 1, 0, last_after);
}

int cursor_after_selection_deletion(int position, int last_after, bool reset) {
    // clamp needs an upper bound not below 0, so the empty list has to leave first.
    if (last_after < 0 || reset) return -1;
    return std::clamp(position, 0, last_after);
}

std::string deletion_summary(std::size_t count, std::string_view single_item) {
    if (count == 1) return std::string(single_item) + " deleted.";
    return std::to_string(count) + " items deleted.";
}

}  // namespace audioform
