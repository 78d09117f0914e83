#include "game/blocks.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using game::BlockEntry;
using game::Pass;

Pass a() { return Pass::go_on; }
Pass b() { return Pass::end; }

TEST(PassOrder, EachBlockHasOnePlaceAndTheNumbersRise) {
    struct Case {
        std::vector<BlockEntry> table;
        bool in_order;
    };
    const Case cases[] = {
        {{}, true},
        {{{7, &a}}, true},
        {{{1, &a}, {2, &b}, {9, &a}}, true},
        {{{1, &a}, {4, &b}, {4, &a}}, false},   // two blocks share a number
        {{{3, &a}, {3, &a}}, false},            // one block twice at one place
        {{{1, &a}, {5, &b}, {2, &a}}, false},   // a row out of order
    };
    for (const Case& c : cases) EXPECT_EQ(game::in_pass_order(c.table), c.in_order);
    // The check the pass table makes while the client compiles.
    constexpr BlockEntry twice[] = {{1, &a}, {1, &b}};
    static_assert(!game::in_pass_order(twice));
}

}  // namespace
