// Plain work on the messages about the other players: the hearing box of an arrival or
// departure.
#pragma once

namespace net {

struct Point {
    double x = 0, y = 0, z = 0;
};

// An arrival or departure at `at` is heard at its place when the listener `me` lies strictly
// within `reach` map units of it on each of the three axes.
bool within_hearing(const Point& me, const Point& at, double reach = 20.0);

}  // namespace net
