// The list model of a list control, as the form's list operations keep it: the items' marks,
// the cursor (-1 for no item) and the index of the last item (-1 for an empty list).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace audioform {

// A list holding `count` items is full when its limit is above 0 and reached.
bool list_full(std::int64_t max_items, std::size_t count);

// Where an item may be added: -1 (append) or 0 up to the number of items.
bool add_position_ok(std::int64_t position, std::size_t count);

// An existing item: 0 up to the number of items minus 1.
bool item_index_ok(std::int64_t index, std::size_t count);

// The chosen items, ascending: in a multi-select list the marked ones, or the cursor alone when
// none is marked; in a single-select list the cursor alone. A cursor of -1 adds nothing.
std::vector<int> list_selections(const std::vector<bool>& marks, bool multiselect, int position);

// The cursor after one item was deleted: -1 when asked to reset it, otherwise one place back,
// but not below the first item. `last_after` is the index of the last item left; an empty list
// has no cursor.
int cursor_after_item_deletion(int position, int last_after, bool reset);

// The cursor after the selections were deleted: -1 when asked to reset it, otherwise pulled
// into the list (past the new end to the last item, -1 to the first).
int cursor_after_selection_deletion(int position, int last_after, bool reset);

// What a deletion of the selections says: the item's text and " deleted." for one item,
// otherwise the count and " items deleted.".
std::string deletion_summary(std::size_t count, std::string_view single_item);

}  // namespace audioform
