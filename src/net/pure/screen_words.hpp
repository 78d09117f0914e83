// The server's screens, one at a time: which words open a modal screen, which leave the game,
// when such a word runs, and the bounded line in which it waits otherwise.
//
// A screen the server opens (a menu, a box, a form, a dialog) runs inside the netloop call that
// took its word, and a screen that keeps the world running calls netloop again from its frames.
// Were a screen word taken there run at once, each would open one level deeper than the one
// before, and a server could nest them until the stack ran out. So while a server screen is open
// a further screen word waits in this line, and the outermost netloop takes the oldest waiting
// word before its next network event: every screen opens at the depth of the first, in the
// order the server sent them, once the one before it has closed. The line holds at most
// kMostWaitingScreens words and kMostWaitingBytes of their text; a screen word past either bound
// is dropped.
//
// A word that leaves the game (it ends the client, starts it anew, or resets it and hands over
// to the lobby or a new log-in) would, run at once, drop every screen that waits, and with it
// what the server showed just before: a box that tells the player why they are sent away. So a
// leaving word that comes while screen words wait joins the line behind them and runs once they
// have been shown, outside any server screen. With none waiting it runs at once, also while a
// server screen is open, which the hand-over then closes: the same order in which the server
// sent the two. A leaving word is never dropped: past the line's bounds it runs at once. Once a
// leaving word has left the game, the words that still wait behind it are let go: they belonged
// to the game that ended. Every other word, and every data channel, is handled as it comes.
#pragma once

#include <cstddef>
#include <deque>
#include <string_view>
#include <utility>

#include "net/word_table.hpp"

namespace net {

// The words of channel 0 whose handlers open a modal screen: the line menus, the boxes, the
// menu, prompt, forms and message box of the server, the all-players list, the tracking menu,
// the voice volume adjuster, the video search, the name change, the new-ticket form and the
// builders' forms.
inline constexpr std::string_view kScreenWords[] = {
    "menueditline", "menudeleteline", "menuwand", "plmenu", "transferbalance", "addline",
    "editline", "admtopic", "input", "launchmenu", "bankaccountcreate",
    "selectpersonalinformations", "ticketcreate", "dlg", "playerallmenu", "rawdata",
    "playerdata", "voicechatvolume", "youtube", "rename",
    "buildmapmusic", "builddoor", "buildescalator", "buildsafezone", "builddontuse",
    "buildcoor", "buildcamer", "buildzone", "buildanimalspawn", "buildatpoint", "buildtpoint",
    "buildrevard", "buildsrc", "buildsign", "buildtext_square", "buildni", "buildhazard",
    "itemspawninput", "buildtile", "buildbreakable_wall", "buildreverb", "buildcamera",
    "buildeaxreverb", "additem", "buildamb",
};

// The words of channel 0 whose handlers always leave the game: the end of the client, its
// restart, the server's update, reboot and maintenance, the log-in under another account, and the
// loss of the staff or builder rights.
inline constexpr std::string_view kLeavingWords[] = {
    "killclient", "killupdate", "updating", "rebooting", "exiting", "accountlogin",
    "isnotadmin", "isnotbuilder",
};

// A departure that names the player (field 4 of "offline" equal to the player's name) is the
// player's own, and leaves the game as well.
inline constexpr std::string_view kOwnDepartureWord = "offline";
inline constexpr std::size_t kOwnDepartureNameField = 4;

// The words of channel 4 that open a ticket dialog.
inline constexpr std::string_view kScreenViews[] = {"viewticket", "viewticket2"};

constexpr bool is_screen_word(std::string_view word) {
    for (std::string_view w : kScreenWords) {
        if (w == word) return true;
    }
    return false;
}

constexpr bool is_screen_view(std::string_view word) {
    for (std::string_view w : kScreenViews) {
        if (w == word) return true;
    }
    return false;
}

constexpr bool is_leaving_word(std::string_view word) {
    for (std::string_view w : kLeavingWords) {
        if (w == word) return true;
    }
    return false;
}

// Whether a word that opens a screen (`leaves` false) or leaves the game (`leaves` true) runs
// now: a screen word when no server screen is open and none waits, a leaving word when none
// waits; either when it is the waiting word whose turn has come. Otherwise it waits.
constexpr bool runs_now(bool leaves, bool screen_open, bool others_wait, bool its_turn) {
    if (its_turn) return true;
    return !others_wait && (leaves || !screen_open);
}

namespace detail {
constexpr bool all_command_words() {
    for (std::string_view w : kScreenWords) {
        if (!is_command_word(w)) return false;
    }
    for (std::string_view w : kLeavingWords) {
        if (!is_command_word(w) || is_screen_word(w)) return false;
    }
    return is_command_word(kOwnDepartureWord);
}
}  // namespace detail
static_assert(detail::all_command_words(),
              "a screen or leaving word that is no command word of the table would never wait, "
              "and a word is a screen or leaves the game, not both");

inline constexpr std::size_t kMostWaitingScreens = 32;
inline constexpr std::size_t kMostWaitingBytes = std::size_t(4) << 20;

// The waiting words, oldest first, each with the size of its text.
template <class T>
class WaitingLine {
public:
    explicit WaitingLine(std::size_t most = kMostWaitingScreens,
                         std::size_t most_bytes = kMostWaitingBytes)
        : most_(most), most_bytes_(most_bytes) {}

    // Puts a word at the end of the line; false (and the line unchanged) when it would hold
    // more words or more bytes than its bounds.
    bool push(T item, std::size_t bytes) {
        if (items_.size() >= most_ || bytes > most_bytes_ - bytes_) return false;
        items_.emplace_back(std::move(item), bytes);
        bytes_ += bytes;
        return true;
    }

    // Takes the oldest word off the line; the line must not be empty.
    T pop() {
        T item = std::move(items_.front().first);
        bytes_ -= items_.front().second;
        items_.pop_front();
        if (items_.empty()) release();
        return item;
    }

    void clear() {
        items_.clear();
        bytes_ = 0;
        release();
    }

    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    // What a burst took is given back once the line is empty.
    void release() { items_.shrink_to_fit(); }

    std::size_t most_, most_bytes_;
    std::size_t bytes_ = 0;
    std::deque<std::pair<T, std::size_t>> items_;
};

}  // namespace net
