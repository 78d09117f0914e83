// The blocks of one pass of the play loop.
//
// A pass of `game` runs its blocks in the order of their numbers, then the world tick. Each
// block tests its own keys and conditions for this frame and acts on them; a block that opened
// a menu, an input box or a question ends the pass early, and the blocks below it and the tick
// are skipped for that pass.
//
// The blocks live in the units of their families (declared below, unit by unit); their places
// in the pass are one ordered table in game/blocks.cpp, so the whole pass reads at a glance
// there. The numbers rise strictly down the table: a number used twice, or a row out of
// order, fails the build.
#pragma once

#include <cstddef>
#include <span>

namespace game {

enum class Pass { go_on, end };

using Block = Pass (*)();

struct BlockEntry {
    int number;
    Block block;
};

// Every block of the pass, in the order of their numbers.
std::span<const BlockEntry> blocks();

// True when the numbers of `table` rise strictly from row to row: each block has one place.
constexpr bool in_pass_order(std::span<const BlockEntry> table) {
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (table[i].number <= table[i - 1].number) return false;
    }
    return true;
}

// ---- the blocks, by the unit that holds them -------------------------------------------------

// per_pass.cpp
Pass playlist_step();
Pass menu_stack_emptying();
Pass ping_loss();
Pass event_pump();
Pass mouse_reading();
Pass escalator_check();
Pass automatic_away();
Pass mouse_turning();

// loop.cpp
Pass alt_f4();
Pass escape();
Pass return_flag();

// walk_keys.cpp
Pass walking_mode_switch();
Pass walking();

// jump_keys.cpp
Pass space_key();
Pass engine_and_horse();
Pass steering();

// facing_keys.cpp
Pass facing_report_keyboard();
Pass facing_report_mouse();
Pass coordinates_and_snaps();
Pass turns_and_looks();

// camera_keys.cpp
Pass camera_cursor();

// duck_keys.cpp
Pass duck_and_release();
Pass guard_release();
Pass stand_when_window_left();

// weapon_keys.cpp
Pass number_keys();

// fire_keys.cpp
Pass reload_keys();
Pass ammocheck_keyboard();
Pass accounts_and_ammocheck_mouse();
Pass firing();

// info_keys.cpp
Pass animal_and_build();
Pass dragon_where();
Pass near_location_level_inventory();
Pass player_list();
Pass motd_counts_players();
Pass function_keys();
Pass traffic_uptime_inventory();
Pass health();
Pass know_keys();
Pass who_near();
Pass weapon_menu();

// tracking_keys.cpp
Pass automatic_tracking();
Pass up_key();
Pass w_key();
Pass important_zones();
Pass tracked_point();

// typed_messages.cpp
Pass staff_talk();
Pass clan_and_map_messages();
Pass chat();

// staff_keys.cpp
Pass language_reload();
Pass command_lines();
Pass language_resend();

// buffer_keys.cpp
Pass delete_menu();
Pass clear_all_buffers();
Pass buffer_translation_menu();
Pass translate_message();
Pass buffer_keys();

// voice_keys.cpp
Pass voice_keys();
Pass quick_voice_commands();

// volume_keys.cpp
Pass master_and_stream_volume();
Pass music_volume();
Pass video_volume();

}  // namespace game
