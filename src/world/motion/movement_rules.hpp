// What the tile words mean to a walking, climbing, jumping or falling player, and the names of
// the sounds and the texts of the messages built from them. Plain text in, plain text out.
#pragma once

#include <string>
#include <string_view>

namespace world {

// A wall, for walking and climbing: "wall" occurs anywhere in the tile word.
bool is_wall_tile(std::string_view tile);

// Empty for jumping and falling: no tile box holds the point, or the tile is "air". Every
// other word (floor materials, "hazard", walls) carries the player.
bool is_open_tile(std::string_view tile);

// A step down may be tried onto this tile: there is one, and it does not begin with "wall".
bool may_step_down_onto(std::string_view tile);

// "wall", the tile word with every "wall" taken out, ".ogg": wallbrick -> wallbrick.ogg,
// brickwall -> wallbrick.ogg, wall -> wall.ogg.
std::string wall_bump_sound(std::string_view tile);

// <tile>step<n>.ogg, where n is the text of a number from 1 to 5.
std::string footstep_sound(std::string_view tile, std::string_view n);
// BMove<n>.ogg, where n is the text of a number from 1 to 6.
std::string body_move_sound(std::string_view n);
std::string landing_sound(std::string_view tile);        // <tile>land.ogg
std::string hard_landing_sound(std::string_view tile);   // <tile>hardland.ogg

// What the camera cursor plays for the tile under it.
enum class CameraSound { air, hazard, wall, floor };
CameraSound camera_sound_for(std::string_view tile);

// "<word> <x> <y> <z>": the coordinates exactly as given, one blank between fields.
std::string position_message(std::string_view word, std::string_view x, std::string_view y,
                             std::string_view z);

}  // namespace world
