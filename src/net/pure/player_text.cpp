/*
 * Tests whether a point lies strictly inside a cube around another: with reach 20, a distance of
 * exactly 20 fails.
 */
#include "net/pure/player_text.hpp"

namespace net {

namespace {

bool near(double mine, double theirs, double reach) {
    return theirs - reach < mine && mine < theirs + reach;
}

}  // namespace

bool within_hearing(const Point& me, const Point& at, double reach) {
    return near(me.x, at.x, reach) && near(me.y, at.y, reach) && near(me.z, at.z, reach);
}

}  // namespace net
