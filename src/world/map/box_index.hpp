// Boxes of the map grid and the index that answers "which box, last in list order, contains
// this point" without testing every box.
//
// The index mirrors a list of boxes position by position. Boxes appended since the last build
// are kept in a short tail that is tested first (they are the latest in list order); an edit
// inside the list, or a tail grown too long, makes the next query rebuild the tree. The tree is
// a bounding-volume hierarchy packed bottom-up over the boxes in Morton order of their centres
// (built in linear time); its nodes also know the latest list position beneath them, so a query
// skips every subtree that cannot beat the best match found so far.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace world {

// A box with inclusive bounds. A box whose minimum exceeds its maximum on an axis (or whose
// bounds are not numbers) contains no point.
struct Bounds {
    double minx = 1, maxx = 0, miny = 1, maxy = 0, minz = 1, maxz = 0;

    static Bounds empty() { return Bounds{}; }
    bool contains(double x, double y, double z) const {
        return minx <= x && x <= maxx && miny <= y && y <= maxy && minz <= z && z <= maxz;
    }
    bool holds_any_point() const { return minx <= maxx && miny <= maxy && minz <= maxz; }
};

class BoxIndex {
public:
    static constexpr long npos = -1;

    // Empties the index and gives back all of its memory: the next map may be far smaller.
    void clear();
    // Room for `extra` more boxes before a long run of appends; when it must grow, for
    // `total` boxes if that is more (the caller's guess of the final size), and an eighth more.
    void reserve(size_t extra, size_t total) {
        const size_t need = boxes_.size() + extra;
        if (need <= boxes_.capacity()) return;
        const size_t want = std::max(need, total);
        boxes_.reserve(want + want / 8);
    }
    // Gives back the room beyond a quarter more than the boxes it holds.
    void trim() {
        const size_t n = boxes_.size();
        if (boxes_.capacity() > n + n / 4 + 64) boxes_.shrink_to_fit();
    }
    // The bytes its boxes and tree take, room included.
    size_t bytes_held() const {
        return boxes_.capacity() * sizeof(Bounds) + nodes_.capacity() * sizeof(Node) +
               order_.capacity() * sizeof(std::uint32_t);
    }
    void assign(std::vector<Bounds> boxes);
    void push_back(const Bounds& b) { boxes_.push_back(b); }
    // Appends box(0) ... box(n - 1); truncate() drops the boxes from position `size` on again.
    template <class BoxOf>
    void append_each(size_t n, BoxOf&& box) {
        const size_t need = boxes_.size() + n;
        if (need > boxes_.capacity()) boxes_.reserve(std::max(need, boxes_.capacity() * 2));
        for (size_t i = 0; i < n; ++i) boxes_.push_back(box(i));
    }
    void truncate(size_t size) {
        if (size >= boxes_.size()) return;
        boxes_.resize(size);
        if (size < built_) stale_ = true;
    }
    void replace(size_t pos, const Bounds& b);
    void erase(size_t pos);

    size_t size() const { return boxes_.size(); }
    const Bounds& at(size_t pos) const { return boxes_[pos]; }

    // The latest list position whose box contains the point, or npos.
    long find_last(double x, double y, double z) const;

private:
    struct Node {
        double lo[3], hi[3];
        std::uint32_t first;      // leaf: first slot in order_; inner: the left child
        std::uint32_t count;      // leaf: number of boxes; inner: 0
        std::uint32_t right;      // inner: the right child
        std::int64_t latest;      // latest list position in the subtree
    };

    void rebuild() const;
    // A leaf over order_[first, first + count), or (count 0) the parent of `first` and `right`.
    std::uint32_t add_node(std::uint32_t first, std::uint32_t count, std::uint32_t right) const;

    std::vector<Bounds> boxes_;
    mutable std::vector<Node> nodes_;
    mutable std::vector<std::uint32_t> order_;   // positions of the tree's boxes, by leaf
    mutable std::uint32_t root_ = 0;
    mutable size_t built_ = 0;                   // positions [0, built_) are in the tree
    mutable bool stale_ = false;                 // an edit inside [0, built_) since the build
};

}  // namespace world
