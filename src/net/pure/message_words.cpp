/*
 * Looks up how a buffer word's message is treated and cuts the message into the text shown, its
 * owner and the line logged. The caller finds the entry with buffer_word and hands it to delivery,
 * which uses carried_text. Views returned here point into the message, which must outlive them.
 */
#include "net/pure/message_words.hpp"

#include "protocol/message_text.hpp"
#include "protocol/protocol_words.hpp"
#include "protocol/split.hpp"

namespace net {

namespace {

// Word and buffer may differ: "adminsend" and "administration" fill the same buffer for different
// readers.
constexpr BufferWord kBufferWords[] = {
    {"adminsend", "administration", Reader::staff, SoundPool::none, "", LogFile::administration,
     false},
    {"map_message", "map_messages", Reader::everyone, SoundPool::general, "localchat4.ogg",
     LogFile::chats, false},
    {"administration", "administration", Reader::everyone, SoundPool::none, "",
     LogFile::administration, false},
    {"feedback", "feedback", Reader::developers, SoundPool::none, "", LogFile::administration,
     false},
    {"botbuffer", "chats", Reader::everyone, SoundPool::general_extended, "chat.ogg",
     LogFile::chats, false},
    {"pm", "private messages", Reader::everyone, SoundPool::items, "pm2.ogg",
     LogFile::private_messages, true},
    {"notify", "notifications", Reader::everyone, SoundPool::general, "notify.ogg",
     LogFile::none, false},
};

}  // namespace

const BufferWord* buffer_word(std::string_view word) {
    for (const BufferWord& w : kBufferWords) {
        if (w.word == word) return &w;
    }
    return nullptr;
}

// "feedback hi" gives "hi", and "feedbacks hi" gives nothing, as no blank follows the word. An
// empty word is refused first, since it would match any message.
std::string_view carried_text(std::string_view message, std::string_view word) {
    if (word.empty() || message.substr(0, word.size()) != word) return {};
    if (message.size() == word.size()) return message;
    if (message[word.size()] != ' ') return {};
    return message.substr(word.size() + 1);
}

// Without an owner the text is passed on unchanged, separators included.
Delivery delivery(const BufferWord& w, std::string_view message,
                  std::string_view action_separator) {
    const std::string_view text = carried_text(message, w.word);
    if (!w.owned) return {std::string(text), {}, text};
    protocol::OwnedText owned = protocol::split_owner(text);
    return {protocol::readable_text(owned.text, action_separator), std::move(owned.owner), text};
}

// Starting at 1 skips the command word and also makes an empty list harmless.
std::vector<std::string_view> weapon_names(const std::vector<std::string_view>& fields) {
    std::vector<std::string_view> names;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        if (!fields[i].empty()) names.push_back(fields[i]);
    }
    return names;
}

}  // namespace net
