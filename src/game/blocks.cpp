// The play pass, block by block, in the order a pass runs them.
#include "game/blocks.hpp"

namespace game {

namespace {

constexpr BlockEntry kPass[] = {
    {1, &playlist_step},                   // per_pass
    {2, &menu_stack_emptying},             // per_pass
    {3, &ping_loss},                       // per_pass
    {4, &event_pump},                      // per_pass
    {5, &mouse_reading},                   // per_pass
    {6, &master_and_stream_volume},        // volume_keys
    {7, &automatic_tracking},              // tracking_keys
    {8, &delete_menu},                     // buffer_keys
    {9, &animal_and_build},                // info_keys
    {10, &walking_mode_switch},            // walk_keys
    {11, &clear_all_buffers},              // buffer_keys
    {12, &reload_keys},                    // fire_keys
    {13, &staff_talk},                     // typed_messages
    {14, &alt_f4},                         // loop
    {15, &language_reload},                // staff_keys
    {16, &facing_report_keyboard},         // facing_keys
    {17, &up_key},                         // tracking_keys
    {18, &facing_report_mouse},            // facing_keys
    {19, &dragon_where},                   // info_keys
    {20, &camera_cursor},                  // camera_keys
    {21, &music_volume},                   // volume_keys
    {22, &near_location_level_inventory},  // info_keys
    {23, &w_key},                          // tracking_keys
    {24, &player_list},                    // info_keys
    {25, &duck_and_release},               // duck_keys
    {26, &important_zones},                // tracking_keys
    {27, &motd_counts_players},            // info_keys
    {28, &clan_and_map_messages},          // typed_messages
    {29, &function_keys},                  // info_keys
    {30, &video_volume},                   // volume_keys
    {31, &voice_keys},                     // voice_keys
    {32, &buffer_translation_menu},        // buffer_keys
    {33, &traffic_uptime_inventory},       // info_keys
    {34, &translate_message},              // buffer_keys
    {35, &space_key},                      // jump_keys
    {36, &quick_voice_commands},           // voice_keys
    {37, &health},                         // info_keys
    {38, &chat},                           // typed_messages
    {39, &know_keys},                      // info_keys
    {40, &command_lines},                  // staff_keys
    {41, &buffer_keys},                    // buffer_keys
    {42, &who_near},                       // info_keys
    {43, &ammocheck_keyboard},             // fire_keys
    {44, &tracked_point},                  // tracking_keys
    {45, &accounts_and_ammocheck_mouse},   // fire_keys
    {46, &weapon_menu},                    // info_keys
    {47, &escape},                         // loop
    {48, &coordinates_and_snaps},          // facing_keys
    {49, &engine_and_horse},               // jump_keys
    {50, &walking},                        // walk_keys
    {51, &number_keys},                    // weapon_keys
    {52, &steering},                       // jump_keys
    {53, &language_resend},                // staff_keys
    {54, &guard_release},                  // duck_keys
    {55, &return_flag},                    // loop
    {56, &escalator_check},                // per_pass
    {57, &turns_and_looks},                // facing_keys
    {58, &firing},                         // fire_keys
    {59, &stand_when_window_left},         // duck_keys
    {60, &automatic_away},                 // per_pass
    {61, &mouse_turning},                  // per_pass
};

static_assert(in_pass_order(kPass), "block numbers must rise strictly down the table");

}  // namespace

std::span<const BlockEntry> blocks() { return kPass; }

}  // namespace game
