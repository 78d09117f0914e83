// The list model: limits, positions, selections and the cursor after deletions.
#include <gtest/gtest.h>

#include "forms/form_list.hpp"

namespace {

using namespace audioform;

// list_full() takes the limit first and the count second. A limit of 0 or below means no limit, so
// 1000 entries under limit 0 are not full, while 3 under limit 3 are.
TEST(FormList, LimitsAndPositions) {
    EXPECT_FALSE(list_full(0, 1000));
    EXPECT_FALSE(list_full(3, 2));
    EXPECT_TRUE(list_full(3, 3));
    EXPECT_FALSE(list_full(-1, 5));

    struct Case {
        std::int64_t position;
        std::size_t count;
        // Adding accepts -1 up to and including the count; addressing an item accepts 0 up to
        // count - 1. With three items, position 3 can be added at but not read.
        bool add_ok, item_ok;
    } cases[] = {
        {-1, 0, true, false}, {0, 0, true, false},  {1, 0, false, false},
        {-2, 3, false, false}, {-1, 3, true, false}, {0, 3, true, true},
        {2, 3, true, true},    {3, 3, true, false},  {4, 3, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(add_position_ok(c.position, c.count), c.add_ok) << c.position << "/" << c.count;
        EXPECT_EQ(item_index_ok(c.position, c.count), c.item_ok) << c.position << "/" << c.count;
    }
}

// In a multi-select list the marks decide, and the cursor is used only when nothing is marked.
// With cursor 0 and marks on 1 and 4 the result is {1, 4}, without the 0. A cursor of -1 adds
// nothing.
TEST(FormList, Selections) {
    using V = std::vector<int>;
    const std::vector<bool> marked_1_4{false, true, false, false, true};
    const std::vector<bool> none(5, false);
    EXPECT_EQ(list_selections(marked_1_4, true, 0), (V{1, 4}));
    EXPECT_EQ(list_selections(none, true, 3), (V{3}));
    EXPECT_EQ(list_selections(none, true, -1), V{});
    EXPECT_EQ(list_selections(marked_1_4, false, 2), (V{2}));   // marks ignored
    EXPECT_EQ(list_selections(marked_1_4, false, -1), V{});
    EXPECT_EQ(list_selections({}, true, -1), V{});
}

// `last_after` is the last index once the deletion is done, -1 for an empty list. Item deletion
// steps back one and then keeps within 0 and last_after: cursor 4 with last 2 goes to 3, then 2.
// Selection deletion leaves the cursor where it is unless it falls outside that range.
TEST(FormList, CursorAfterDeletion) {
    struct Case {
        int position, last_after;
        bool reset;
        int item_deleted, selections_deleted;
    } cases[] = {
        {2, 1, true, -1, -1},    // reset
        {2, 1, false, 1, 1},     // A,B,C cursor on C, B deleted
        {2, 3, false, 1, 2},     // item deletion always moves back one
        {1, 2, false, 0, 1},
        {0, 2, false, 0, 0},
        {-1, 2, false, 0, 0},    // no cursor lands on item 0
        {4, 2, false, 2, 2},     // past the new end: the new last item
        {0, -1, false, -1, -1},  // the list is empty afterwards
        {-1, -1, false, -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cursor_after_item_deletion(c.position, c.last_after, c.reset), c.item_deleted)
            << c.position << " " << c.last_after;
        EXPECT_EQ(cursor_after_selection_deletion(c.position, c.last_after, c.reset),
                  c.selections_deleted)
            << c.position << " " << c.last_after;
    }
}

// The name is used only for a count of one; zero takes the plural form.
TEST(FormList, DeletionSummary) {
    EXPECT_EQ(deletion_summary(1, "B"), "B deleted.");
    EXPECT_EQ(deletion_summary(3, "ignored"), "3 items deleted.");
    EXPECT_EQ(deletion_summary(0, ""), "0 items deleted.");
}

}  // namespace
