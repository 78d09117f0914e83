/*
 * Checks an index of boxes that finds the highest position whose box holds a point. A plain
 * vector, scanned from front to back, serves as the reference: random appends, erasures and
 * replacements go to both, and after each round the two must agree on 200 points. The fixed cases
 * cover an empty index, reversed and identical boxes, and boxes with infinite sides.
 */
#include "world/map/box_index.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using world::BoxIndex;
using world::Bounds;

// Later matches overwrite earlier ones, so the scan runs to the end and leaves the highest
// position, or npos when no box holds the point.
long scan_last(const std::vector<Bounds>& boxes, double x, double y, double z) {
    long best = BoxIndex::npos;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].contains(x, y, z)) best = static_cast<long>(i);
    }
    return best;
}

TEST(Bounds, AreInclusiveAndEmptyWhenReversed) {
    const Bounds b{0, 10, -5, -1, 2, 2};
    EXPECT_TRUE(b.contains(0, -5, 2));
    EXPECT_TRUE(b.contains(10, -1, 2));
    EXPECT_TRUE(b.contains(7.0, -3, 2));
    EXPECT_FALSE(b.contains(10.5, -3, 2));
    EXPECT_FALSE(b.contains(5, -3, 2.5));
    // NaN compares false with both sides, so containment has to ask for min <= x and x <= max;
    // asking whether x lies outside would let it in.
    EXPECT_FALSE(b.contains(NAN, -3, 2));
    EXPECT_FALSE((Bounds{5, 4, 0, 1, 0, 1}.contains(5, 0, 0)));
    EXPECT_FALSE((Bounds{0, 1, 0, 1, 3, 2}.holds_any_point()));
}

TEST(BoxIndex, LaterBoxWinsWhereverItSits) {
    BoxIndex idx;
    EXPECT_EQ(idx.find_last(0, 0, 0), BoxIndex::npos);
    for (int i = 0; i < 200; ++i) idx.push_back(Bounds{double(i), double(i + 10), 0, 10, 0, 0});
    EXPECT_EQ(idx.find_last(5, 5, 0), 5);      // boxes 0..5 hold x = 5
    // Box 199 spans 199 to 209, while box 198 ends at 208.
    EXPECT_EQ(idx.find_last(209, 0, 0), 199);
    EXPECT_EQ(idx.find_last(5, 5, 1), BoxIndex::npos);
    idx.push_back(Bounds{0, 1000, 0, 1000, 0, 0});   // in the tail: beats the tree
    EXPECT_EQ(idx.find_last(5, 5, 0), 200);
    idx.erase(200);
    EXPECT_EQ(idx.find_last(5, 5, 0), 5);
    idx.replace(3, Bounds{});                         // an empty box in place of box 3
    EXPECT_EQ(idx.find_last(3, 5, 0), 2);
    idx.replace(0, Bounds{100, 100, 0, 0, 0, 0});
    // Box 0 now holds x = 100 too, but boxes 90 to 100 do as well, and 100 is the highest.
    EXPECT_EQ(idx.find_last(100, 0, 0), 100);
    EXPECT_EQ(idx.find_last(0, 0, 0), BoxIndex::npos);
}

TEST(BoxIndex, AgreesWithAPlainScanUnderEdits) {
    std::mt19937 rnd(11);
    auto num = [&rnd](int lo, int hi) { return double(std::uniform_int_distribution<int>(lo, hi)(rnd)); };
    std::vector<Bounds> boxes;
    BoxIndex idx;
    auto random_box = [&] {
        const double x = num(-60, 60), y = num(-60, 60), z = num(-3, 3);
        // A width of -2 or -1 gives a reversed box, which takes up a position yet holds no point.
        return Bounds{x, x + num(-2, 25), y, y + num(0, 25), z, z + num(0, 3)};
    };
    for (int round = 0; round < 60; ++round) {
        const int op = static_cast<int>(num(0, 9));
        // An empty list has no position to draw, so it gets an append whatever the operation.
        if (op < 6 || boxes.empty()) {
            for (int k = 0, n = static_cast<int>(num(1, 80)); k < n; ++k) {
                boxes.push_back(random_box());
                idx.push_back(boxes.back());
            }
        } else if (op < 8) {
            const size_t pos = static_cast<size_t>(num(0, static_cast<int>(boxes.size()) - 1));
            boxes.erase(boxes.begin() + static_cast<long>(pos));
            idx.erase(pos);
        } else {
            const size_t pos = static_cast<size_t>(num(0, static_cast<int>(boxes.size()) - 1));
            boxes[pos] = random_box();
            idx.replace(pos, boxes[pos]);
        }
        ASSERT_EQ(idx.size(), boxes.size());
        for (int q = 0; q < 200; ++q) {
            const double x = num(-70, 90) + (q % 4 == 0 ? 0.5 : 0.0), y = num(-70, 90), z = num(-4, 7);
            ASSERT_EQ(idx.find_last(x, y, z), scan_last(boxes, x, y, z)) << x << " " << y << " " << z;
        }
    }
}

TEST(BoxIndex, CopesWithUnboundedAndIdenticalBoxes) {
    BoxIndex idx;
    std::vector<Bounds> boxes;
    for (int i = 0; i < 500; ++i) boxes.push_back(Bounds{0, 0, 0, 0, 0, 0});
    boxes.push_back(Bounds{-INFINITY, INFINITY, -INFINITY, INFINITY, 0, 0});
    // These take positions 501 to 600, so x = 42 sits at 501 + 42 = 543.
    for (int i = 0; i < 100; ++i) boxes.push_back(Bounds{double(i), double(i), 1, 1, 0, 0});
    idx.assign(boxes);
    EXPECT_EQ(idx.find_last(0, 0, 0), 500);
    EXPECT_EQ(idx.find_last(1e300, -1e300, 0), 500);
    EXPECT_EQ(idx.find_last(42, 1, 0), 543);
    idx.clear();
    EXPECT_EQ(idx.find_last(0, 0, 0), BoxIndex::npos);
}

}  // namespace
