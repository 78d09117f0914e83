/*
 * Each function here works from its arguments alone and keeps nothing between calls, so the caller
 * holds the state: `checkloc` passes in the stored zone name and acts on the flags it gets back.
 */
#include "tick/tick_rules.hpp"

namespace world {

std::chrono::microseconds beacon_budget(std::chrono::microseconds since_last) {
    using std::chrono::microseconds;
    constexpr microseconds least(500), most(2000);
    // Both bounds are tested before the division: 5000 us or less gives 500, 16667 gives 1666, and
    // 20000 or more gives 2000.
    if (since_last <= least * 10) return least;
    if (since_last >= most * 10) return most;
    return since_last / 10;
}

ZoneStep zone_step(std::string_view current, std::string_view zone, bool playing) {
    ZoneStep s;
    s.current = std::string(current);
    if (!zone.empty()) {
        if (current != zone) {
            s.current = std::string(zone);
            s.announce = true;
        }
    } else if (!current.empty() && playing) {
        // Clearing the name makes this fire once per exit: the next call with no zone finds
        // `current` empty and stays silent.
        s.unknown = true;
        s.current.clear();
    }
    return s;
}

std::string tracking_sentence(int height, std::string_view direction, std::string_view distance,
                              std::string_view x, std::string_view y, std::string_view z) {
    std::string s;
    if (height > 0) s = "above, ";
    if (height < 0) s = "below, ";
    s += ' ';
    s += direction;
    s += " (";
    s += distance;
    s += " tiles away) at ";
    s += x;
    s += ", ";
    s += y;
    s += ", ";
    s += z;
    return s;
}

}  // namespace world
