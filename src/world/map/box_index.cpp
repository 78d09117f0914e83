#include "world/map/box_index.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace world {

namespace {

constexpr std::uint32_t kLeafSize = 4;
constexpr size_t kTailLimit = 48;

double lo_of(const Bounds& b, int axis) { return axis == 0 ? b.minx : axis == 1 ? b.miny : b.minz; }
double hi_of(const Bounds& b, int axis) { return axis == 0 ? b.maxx : axis == 1 ? b.maxy : b.maxz; }

// Twice the centre of a box on an axis, as a sort key that is never NaN (an unbounded box has
// infinite bounds on both sides), so the ordering stays strict and weak.
double centre_key(const Bounds& b, int axis) {
    const double k = lo_of(b, axis) + hi_of(b, axis);
    return std::isnan(k) ? 0.0 : k;
}

}  // namespace

void BoxIndex::clear() {
    std::vector<Bounds>().swap(boxes_);
    std::vector<Node>().swap(nodes_);
    std::vector<std::uint32_t>().swap(order_);
    built_ = 0;
    stale_ = false;
}

void BoxIndex::assign(std::vector<Bounds> boxes) {
    boxes_ = std::move(boxes);
    stale_ = true;
}

void BoxIndex::replace(size_t pos, const Bounds& b) {
    boxes_[pos] = b;
    if (pos < built_) stale_ = true;
}

void BoxIndex::erase(size_t pos) {
    boxes_.erase(boxes_.begin() + static_cast<std::ptrdiff_t>(pos));
    if (pos < built_) stale_ = true;
}

namespace {

// Spreads the low 10 bits of v so that two zero bits follow each bit.
std::uint32_t spread3(std::uint32_t v) {
    v &= 0x3ff;
    v = (v | (v << 16)) & 0x030000ff;
    v = (v | (v << 8)) & 0x0300f00f;
    v = (v | (v << 4)) & 0x030c30c3;
    v = (v | (v << 2)) & 0x09249249;
    return v;
}

}  // namespace

std::uint32_t BoxIndex::add_node(std::uint32_t first, std::uint32_t count, std::uint32_t right) const {
    Node n{};
    n.first = first;
    n.count = count;
    n.right = right;
    n.latest = -1;
    for (int a = 0; a < 3; ++a) {
        n.lo[a] = std::numeric_limits<double>::infinity();
        n.hi[a] = -std::numeric_limits<double>::infinity();
    }
    auto widen = [&n](const double* lo, const double* hi, std::int64_t latest) {
        for (int a = 0; a < 3; ++a) {
            n.lo[a] = std::min(n.lo[a], lo[a]);
            n.hi[a] = std::max(n.hi[a], hi[a]);
        }
        n.latest = std::max(n.latest, latest);
    };
    if (count > 0) {
        for (std::uint32_t i = first; i < first + count; ++i) {
            const Bounds& b = boxes_[order_[i]];
            const double lo[3] = {b.minx, b.miny, b.minz}, hi[3] = {b.maxx, b.maxy, b.maxz};
            widen(lo, hi, order_[i]);
        }
    } else {
        const Node l = nodes_[first], r = nodes_[right];
        widen(l.lo, l.hi, l.latest);
        widen(r.lo, r.hi, r.latest);
    }
    nodes_.push_back(n);
    return static_cast<std::uint32_t>(nodes_.size() - 1);
}

void BoxIndex::rebuild() const {
    nodes_.clear();
    order_.clear();
    built_ = boxes_.size();
    stale_ = false;
    for (size_t i = 0; i < boxes_.size(); ++i) {
        if (boxes_[i].holds_any_point()) order_.push_back(static_cast<std::uint32_t>(i));
    }
    if (order_.empty()) return;

    // Order the boxes along a Morton curve through their centres, so neighbours in the order
    // are neighbours on the map; then group runs of them into leaves and pair nodes upward.
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::numeric_limits<double>::infinity();
        hi[a] = -std::numeric_limits<double>::infinity();
    }
    auto centre = [this](std::uint32_t pos, int a) { return centre_key(boxes_[pos], a); };
    for (std::uint32_t pos : order_) {
        for (int a = 0; a < 3; ++a) {
            const double c = centre(pos, a);
            if (std::isfinite(c)) {
                lo[a] = std::min(lo[a], c);
                hi[a] = std::max(hi[a], c);
            }
        }
    }
    std::vector<std::uint64_t> keyed(order_.size());
    for (size_t i = 0; i < order_.size(); ++i) {
        std::uint32_t key = 0;
        for (int a = 0; a < 3; ++a) {
            double c = centre(order_[i], a);
            double t = 0;
            if (hi[a] > lo[a]) {
                c = std::clamp(c, lo[a], hi[a]);
                t = (c - lo[a]) / (hi[a] - lo[a]);
            }
            key |= spread3(static_cast<std::uint32_t>(t * 1023.0)) << a;
        }
        keyed[i] = (std::uint64_t(key) << 32) | order_[i];
    }
    // Radix sort on the 30 key bits, 10 at a time; stable, so equal keys keep list order.
    std::vector<std::uint64_t> tmp(keyed.size());
    for (int shift = 32; shift < 62; shift += 10) {
        std::uint32_t count[1025] = {};
        for (std::uint64_t k : keyed) ++count[((k >> shift) & 0x3ff) + 1];
        for (int b = 0; b < 1024; ++b) count[b + 1] += count[b];
        for (std::uint64_t k : keyed) tmp[count[(k >> shift) & 0x3ff]++] = k;
        keyed.swap(tmp);
    }
    for (size_t i = 0; i < keyed.size(); ++i) order_[i] = static_cast<std::uint32_t>(keyed[i]);

    const std::uint32_t n = static_cast<std::uint32_t>(order_.size());
    nodes_.reserve(2 * (n / kLeafSize + 1));
    std::vector<std::uint32_t> level, next;
    for (std::uint32_t first = 0; first < n; first += kLeafSize) {
        level.push_back(add_node(first, std::min(kLeafSize, n - first), 0));
    }
    while (level.size() > 1) {
        next.clear();
        for (size_t i = 0; i + 1 < level.size(); i += 2) next.push_back(add_node(level[i], 0, level[i + 1]));
        if (level.size() % 2) next.push_back(level.back());
        level.swap(next);
    }
    root_ = level.front();
}

long BoxIndex::find_last(double x, double y, double z) const {
    if (stale_ || built_ > boxes_.size() || boxes_.size() - built_ > kTailLimit) rebuild();
    // The tail holds the latest positions: its last match beats everything in the tree.
    for (size_t i = boxes_.size(); i > built_; --i) {
        if (boxes_[i - 1].contains(x, y, z)) return static_cast<long>(i - 1);
    }
    if (nodes_.empty()) return npos;
    std::int64_t best = -1;
    std::uint32_t stack[128];
    size_t top = 0;
    stack[top++] = root_;
    const double p[3] = {x, y, z};
    while (top > 0) {
        const Node& n = nodes_[stack[--top]];
        if (n.latest <= best) continue;
        if (!(n.lo[0] <= p[0] && p[0] <= n.hi[0] && n.lo[1] <= p[1] && p[1] <= n.hi[1] &&
              n.lo[2] <= p[2] && p[2] <= n.hi[2])) {
            continue;
        }
        if (n.count > 0) {
            for (std::uint32_t i = n.first; i < n.first + n.count; ++i) {
                const std::uint32_t pos = order_[i];
                if (pos > best && boxes_[pos].contains(x, y, z)) best = pos;
            }
            continue;
        }
        // Visit the child with the later positions first, so the other is often skipped.
        const std::uint32_t l = n.first, r = n.right;
        if (nodes_[l].latest > nodes_[r].latest) {
            stack[top++] = r;
            stack[top++] = l;
        } else {
            stack[top++] = l;
            stack[top++] = r;
        }
    }
    return best < 0 ? npos : static_cast<long>(best);
}

}  // namespace world
