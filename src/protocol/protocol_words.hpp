// The framing of messages and the words that several parts of the client send.
//
// Every message goes to peer 0, the server, on a numbered channel from 0 to 19. A text message
// is a command word followed by its fields, each after one blank, nothing quoted or escaped;
// where a field may hold blanks a fixed separator stands between the fields instead. The
// channel numbers differ by direction: a number means one thing towards the server and another
// towards the client.
//
// The identification word and the buffer-action separator are values that must equal the
// server's; they live in the configuration file, never here. Every command word the client
// sends is spelled once, in sent_words.hpp.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/sent_words.hpp"

namespace protocol {

inline constexpr int channel_count = 20;

// Channels towards the server.
namespace to_server {
inline constexpr int command_channel = 0;
inline constexpr int chat_channel = 1;
inline constexpr int ticket_channel = 2;
inline constexpr int staff_channel = 3;
inline constexpr int private_channel = 4;
inline constexpr int voice_channel = 5;    // unreliable, one Opus packet a message
inline constexpr int voice2_channel = 6;   // unreliable, one Opus packet a message
inline constexpr int builder_channel = 7;
inline constexpr int weapon_channel = 11;
inline constexpr int movement_channel = 12;
inline constexpr int sit_channel = 13;
}  // namespace to_server

// Channels towards the client.
namespace to_client {
inline constexpr int command_channel = 0;
inline constexpr int chat_channel = 1;
inline constexpr int misc_channel = 2;
inline constexpr int sound_channel = 3;
inline constexpr int moving_sound_channel = 4;
inline constexpr int position_channel = 5;
inline constexpr int clan_channel = 6;
inline constexpr int voice_audio_channel = 7;    // bytes
inline constexpr int voice2_audio_channel = 8;   // bytes: name, one blank, one Opus packet
inline constexpr int inventory_channel = 19;
}  // namespace to_client

// True for the channels whose messages towards the client are byte strings, not texts.
constexpr bool bytes_towards_client(int channel) {
    return channel == to_client::voice_audio_channel || channel == to_client::voice2_audio_channel;
}

// True for a channel that carries something towards the server.
constexpr bool used_towards_server(int channel) {
    return (channel >= 0 && channel <= 7) || (channel >= 11 && channel <= 13);
}
// True for a channel that carries something towards the client.
constexpr bool used_towards_client(int channel) {
    return (channel >= 0 && channel <= 8) || channel == to_client::inventory_channel;
}

// Separators.
inline constexpr std::string_view space_mark = "[SPCE]";   // a blank inside a "launchmenu" field
inline constexpr std::string_view editline_separator = "SPLITS_THE_PARTS_OF_EDITLINE";
inline constexpr std::string_view owner_separator = "owner[SPLITS_THE_OWNER_OF_BUFFER]::$$::$$!";
inline constexpr std::string_view ticket_separator = "{}[]";
inline constexpr std::string_view input_separator = "+=1";

// A command word and its fields, each after one blank; an empty field leaves two blanks side
// by side or a trailing blank.
std::string message(std::string_view word, std::initializer_list<std::string_view> fields = {});

// The shared words, each in its one form.
std::string playonmap(std::string_view sound);   // channel 0
std::string xplay(std::string_view sound);       // channel 0
std::string sit_word(bool sitting);              // "sitTrue" / "sitFalse", channel 13
std::string draw(std::string_view weapon);       // channel 11
std::string firestart(std::string_view weapon);  // channel 11
std::string fire(std::string_view weapon);       // channel 11
std::string youtubeurl(std::string_view address);   // channel 0
std::string mpacket(std::string_view send_text);    // channel 0, always before mitems
std::string mitems(std::string_view item_text);     // channel 0
std::string offlinelobby(std::string_view lobby_name);   // channel 0
// The language file sent to the server: its name, one blank, its whole text (channel 0).
std::string updatelangfile(std::string_view file_name, std::string_view content);

// The lobby messages, channel 0.
std::string lobbylogin(std::string_view version, std::string_view computer_id,
                       std::string_view lobby_name);
std::string lobbychat(std::string_view text);   // the text exactly as typed

// The account requests, channel 0, each after the identification word.
std::string create_account(std::string_view name, std::string_view password,
                           std::string_view computer_id, std::string_view email);
std::string password_recovery(std::string_view name);

// The word sent alone on channel 0 before the weapon actions on one map.
inline constexpr std::string_view weapon_map_word = sent_word("mafiafuck");
inline constexpr std::string_view weapon_word_map = "mafia_tasks";
// True when the map (compared exactly, letter case included) needs that word first.
constexpr bool needs_weapon_map_word(std::string_view map_name) {
    return map_name == weapon_word_map;
}

// The buffer-entry commands: the parts joined by the configured separator, no blank anywhere.
std::string bufferdelete(std::string_view separator, std::string_view entry_text,
                         std::string_view entry_id, std::string_view entry_position);
std::string messagereport(std::string_view separator, std::string_view entry_text,
                          std::string_view reason);

// The client's answer to "editline": the word, the separator, a blank, the line as the server
// sent it, the separator, the new value.
std::string editline_answer(std::string_view line, std::string_view value);

// The ticket messages, channel 2: the word with the ticket separator right after it, the
// ticket's title and, for an answer, a rating or a new ticket, the separator before each
// further field. Nothing is escaped: the title goes out as the server named the ticket.
std::string answerticket(std::string_view title, std::string_view answer);
std::string pointticket(std::string_view title, std::string_view rating);
std::string closeticket(std::string_view title);
std::string openticket(std::string_view title);
std::string maketicketpending(std::string_view title);
std::string maketicketnotpending(std::string_view title);
std::string newticket(std::string_view title, std::string_view message,
                      std::string_view department);

// The start of the server's answer to the date request (word::getdate, channel 0).
inline constexpr std::string_view dateis_prefix = "dateis ";

// The game log-in messages.
std::string login_line(std::string_view name, std::string_view password,
                       std::string_view version, std::string_view computer_id);
std::string sendverify(std::string_view name);
std::string verifycode(std::string_view name, std::string_view code,
                       std::string_view computer_id);

}  // namespace protocol
