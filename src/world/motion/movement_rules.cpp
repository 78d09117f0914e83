/*
 * Sorts tile words by case-sensitive text tests and joins them into sound names and messages. The
 * wall tests differ: is_wall_tile looks anywhere in the word, may_step_down_onto at its start, so
 * "brickwall" is a wall that may still be stepped down onto.
 */
#include "world/motion/movement_rules.hpp"

namespace world {

namespace {

constexpr std::string_view kWall = "wall";

}  // namespace

bool is_wall_tile(std::string_view tile) { return tile.find(kWall) != std::string_view::npos; }

bool is_open_tile(std::string_view tile) { return tile.empty() || tile == "air"; }

bool may_step_down_onto(std::string_view tile) {
    // substr stops at the end of a short word, so "air" is compared whole and passes.
    return !tile.empty() && tile.substr(0, kWall.size()) != kWall;
}

std::string wall_bump_sound(std::string_view tile) {
    std::string out(kWall);
    std::size_t from = 0;
    // The search goes on behind each match in the original word, so a "wall" formed by joining the
    // leftovers stays: "wawallll" leaves "wa" and "ll" and gives "wallwall.ogg".
    for (std::size_t at; (at = tile.find(kWall, from)) != std::string_view::npos;) {
        out.append(tile.substr(from, at - from));
        from = at + kWall.size();
    }
    out.append(tile.substr(from));
    out += ".ogg";
    return out;
}

std::string footstep_sound(std::string_view tile, std::string_view n) {
    std::string out(tile);
    out += "step";
    out += n;
    out += ".ogg";
    return out;
}

std::string body_move_sound(std::string_view n) {
    std::string out = "BMove";
    out += n;
    out += ".ogg";
    return out;
}

std::string landing_sound(std::string_view tile) { return std::string(tile) + "land.ogg"; }

std::string hard_landing_sound(std::string_view tile) {
    return std::string(tile) + "hardland.ogg";
}

CameraSound camera_sound_for(std::string_view tile) {
    if (is_open_tile(tile)) return CameraSound::air;
    // An exact match, so "hazardwall" falls through to the wall test.
    if (tile == "hazard") return CameraSound::hazard;
    if (is_wall_tile(tile)) return CameraSound::wall;
    return CameraSound::floor;
}

std::string position_message(std::string_view word, std::string_view x, std::string_view y,
                             std::string_view z) {
    std::string out(word);
    for (std::string_view v : {x, y, z}) {
        out += ' ';
        out += v;
    }
    return out;
}

}  // namespace world
