#include "protocol/protocol_words.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "net/word_table.hpp"
#include "protocol/builder_words.hpp"

namespace {

using namespace protocol;

TEST(ProtocolWords, MessagesAreWordAndFieldsAfterSingleBlanks) {
    EXPECT_EQ(message("jump"), "jump");
    EXPECT_EQ(message("move_to", {"1", "2.5", "0"}), "move_to 1 2.5 0");
    EXPECT_EQ(offlinelobby(""), "offlinelobby ");   // an empty field leaves a trailing blank
    EXPECT_EQ(message("a", {"", "b"}), "a  b");
    // Fields go unchanged: blanks, colons and line feeds included.
    EXPECT_EQ(message("w", {"x y:z\nq"}), "w x y:z\nq");
}

TEST(ProtocolWords, SharedWordsHaveOneForm) {
    EXPECT_EQ(playonmap("signpress"), "playonmap signpress");
    EXPECT_EQ(playonmap("playersafe.ogg"), "playonmap playersafe.ogg");
    EXPECT_EQ(xplay("invopen"), "xplay invopen");
    EXPECT_EQ(word::close, "close");
    EXPECT_EQ(sit_word(true), "sitTrue");
    EXPECT_EQ(sit_word(false), "sitFalse");
    EXPECT_EQ(draw("pistol"), "draw pistol");
    EXPECT_EQ(firestart("pistol"), "firestart pistol");
    EXPECT_EQ(fire("pistol"), "fire pistol");
    EXPECT_EQ(word::firestop, "firestop");
    EXPECT_EQ(youtubeurl("https://v.example/a b"), "youtubeurl https://v.example/a b");
    EXPECT_EQ(mpacket("send text"), "mpacket send text");
    EXPECT_EQ(mitems("a\tb"), "mitems a\tb");
}

// ---- the scan of the sources for sent words spelled in place ------------------------------

// The source text with its comments blanked out; string and character literals are kept whole,
// so that a "//" inside one starts no comment.
std::string without_comments(const std::string& s) {
    std::string out = s;
    for (std::size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "//") == 0) {
            for (; i < s.size() && s[i] != '\n'; ++i) out[i] = ' ';
        } else if (s.compare(i, 2, "/*") == 0) {
            const std::size_t end = std::min(s.find("*/", i + 2), s.size() - 2) + 2;
            for (; i < end; ++i) {
                if (s[i] != '\n') out[i] = ' ';
            }
        } else if (s[i] == '"' || s[i] == '\'') {
            const char quote = s[i];
            for (++i; i < s.size() && s[i] != quote; ++i) {
                if (s[i] == '\\') ++i;
            }
            ++i;
        } else {
            ++i;
        }
    }
    return out;
}

struct Literal {
    std::size_t open, close;   // the places of its quotes
    std::string text;          // as written, escapes and all
};

std::vector<Literal> string_literals(const std::string& code) {
    std::vector<Literal> out;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] == '\'') {   // a character literal, which may be '"'
            for (++i; i < code.size() && code[i] != '\''; ++i) {
                if (code[i] == '\\') ++i;
            }
            continue;
        }
        if (code[i] != '"') continue;
        const std::size_t open = i;
        for (++i; i < code.size() && code[i] != '"'; ++i) {
            if (code[i] == '\\') ++i;
        }
        out.push_back({open, i, code.substr(open + 1, i - open - 1)});
    }
    return out;
}

// The call whose argument list holds the literal `at` (of `all`, the file's literals): the name
// before its "(" and whether the literal is its first argument. No name when the literal stands
// in no call of its statement.
struct Call {
    std::string name;
    bool first = false;
};

Call enclosing_call(const std::string& code, const std::vector<Literal>& all, std::size_t at) {
    std::size_t k = at;   // the literals before the place walked back to are all[0..k)
    int depth = 0;
    for (std::size_t i = all[at].open; i-- > 0;) {
        if (k > 0 && i == all[k - 1].close) {   // over a literal, parentheses and all
            i = all[--k].open;
            continue;
        }
        const char c = code[i];
        if (c == ')') {
            ++depth;
        } else if (c == '(' && depth > 0) {
            --depth;
        } else if (c == '(') {
            std::size_t end = i;
            while (end > 0 && code[end - 1] == ' ') --end;
            std::size_t start = end;
            while (start > 0 && (std::isalnum(static_cast<unsigned char>(code[start - 1])) ||
                                 code[start - 1] == '_')) {
                --start;
            }
            const std::string between = code.substr(i + 1, all[at].open - i - 1);
            const bool first = between.find_first_not_of(" \n\t") == std::string::npos;
            return {code.substr(start, end - start), first};
        } else if (depth == 0 && (c == ';' || c == '{' || c == '}')) {
            return {};
        }
    }
    return {};
}

// Sent words whose bare spelling also names something else outside the protocol, besides the
// words the server sends too (net/word_table.hpp): there the bare word is looked for only where
// it stands in a send or as the word of protocol::message.
const std::set<std::string_view> kAlsoNames = {
    "afk", "facing", "listen", "svg", "motd",          // fields of g and the settings
    "horsemove", "useitem", "spawn_player", "login",   // operations of the client
    "pr", "create", "whoonline",                       // screens, menu entries and a key's name
    "close",                                           // the method of files, streams and music
    "bufferdelete",                                    // the start of the server's deletion
};

// Texts that begin with a sent word and a blank but are no message: prompts, spoken notices and
// a menu's title, and a received command word taken off its text.
const std::string_view kNotMessages[] = {
    "enter ", "ping lost", "track what?", "create my ", "create your ", "editline ",
};

bool also_names(std::string_view w) {
    return kAlsoNames.count(w) > 0 || net::is_command_word(w);
}

bool sends(const Call& c) {
    return c.name.find("send") != std::string::npos || (c.name == "message" && c.first);
}

// Every place of `code` (comments blanked) where a sent word is written out: a literal that is
// the word, or that starts with the word and a blank; a literal that starts the date answer.
std::vector<std::string> spelled_in_place(const std::string& code) {
    std::vector<std::string> found;
    const std::vector<Literal> all = string_literals(code);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string& t = all[i].text;
        if (t.rfind(dateis_prefix, 0) == 0) found.push_back(t);
        for (std::string_view w : kSentWords) {
            if (t == w) {
                if (!also_names(w) || sends(enclosing_call(code, all, i))) found.push_back(t);
            } else if (t.size() > w.size() && t.compare(0, w.size(), w) == 0 &&
                       t[w.size()] == ' ') {
                const bool prose = std::any_of(
                    std::begin(kNotMessages), std::end(kNotMessages),
                    [&](std::string_view n) { return t.rfind(n, 0) == 0; });
                if (!prose) found.push_back(t);
            }
        }
    }
    return found;
}

// The scan itself, on texts made for it: what it must find and what it must leave.
TEST(ProtocolWords, TheScanFindsAWordWrittenOutAndLeavesOtherNames) {
    using V = std::vector<std::string>;
    const struct {
        const char* code;
        V found;
    } cases[] = {
        {"host::send(0, \"whonear\");", {"whonear"}},
        {"request(\"whonear\");", {"whonear"}},
        {"send(k, \"spawn_player \" + x + \" \" + y);", {"spawn_player "}},
        {"protocol::message(\"useitem\", {name});", {"useitem"}},
        {"send_word(\"jump\");", {"jump"}},
        {"host::send(0, \"motd\");", {"motd"}},
        {"{\"K_o\", \"svgvoice ok\"},", {"svgvoice ok"}},
        {"if (text.rfind(\"dateis \", 0) == 0) {}", {"dateis "}},
        // Names of other things, and the word in comments.
        {"host::gattr(\"facing\"); host::define(ns, \"useitem\", &f);", {}},
        {"QL_NET_WORD(\"jump\", &jump); other_player_sound(m, \"jump\");", {}},
        {"// host::send(0, \"whonear\");\n/* \"spawn_player \" */ x();", {}},
        {"ask(\"enter the x\"); say(\"ping lost\");", {}},
        {"protocol::message(protocol::word::pm, {\"jump\"});", {}},
        {"call(\"sendtransmenu\"); f(\"a(\", \"motd\");", {}},
        {"x = '\"'; gset(\"motd\", v);", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spelled_in_place(without_comments(c.code)), c.found) << c.code;
    }
}

// Every command word the client sends is spelled once, in the protocol's word list: a sender
// that wrote one out as a text of its own could drift from it. The list is the protocol's own,
// so a word added there is looked for without more.
TEST(ProtocolWords, NoSentWordIsWrittenOutsideTheProtocol) {
    namespace fs = std::filesystem;
    const fs::path src(QL_SOURCE_DIR);
    std::vector<std::string> found;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const fs::path& p = entry.path();
        if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".hpp")) {
            continue;
        }
        if (fs::relative(p, src).begin()->string() == "protocol") continue;
        ++files;
        std::ifstream in(p);
        std::stringstream text;
        text << in.rdbuf();
        for (const std::string& t : spelled_in_place(without_comments(text.str()))) {
            found.push_back(fs::relative(p, src).string() + ": \"" + t + "\"");
        }
    }
    EXPECT_GT(files, 100u);   // the tree was found
    EXPECT_EQ(found, std::vector<std::string>{});
}

TEST(ProtocolWords, EverySentWordIsListedOnce) {
    std::set<std::string_view> seen;
    for (std::string_view w : kSentWords) {
        EXPECT_TRUE(seen.insert(w).second) << w;
        EXPECT_FALSE(w.empty() || w.find(' ') != std::string_view::npos) << w;
    }
    // The records' words are words of the list.
    for (const RecordKind& r : {records::safezone, records::reward, records::ambience}) {
        EXPECT_TRUE(seen.count(r.reply)) << r.reply;
    }
}

TEST(ProtocolWords, TheWeaponMapWordMatchesOneMapExactly) {
    EXPECT_TRUE(needs_weapon_map_word("mafia_tasks"));
    EXPECT_FALSE(needs_weapon_map_word("Mafia_tasks"));
    EXPECT_FALSE(needs_weapon_map_word("mafia_tasks "));
    EXPECT_FALSE(needs_weapon_map_word(""));
    EXPECT_EQ(weapon_map_word, "mafiafuck");
}

TEST(ProtocolWords, LogInMessages) {
    EXPECT_EQ(login_line("ann", "pw x", "1.0", "cid"), "login ann pw x 1.0 cid");
    EXPECT_EQ(sendverify("ann"), "sendverify ann");
    EXPECT_EQ(verifycode("ann", "1234", "cid"), "verifycode ann 1234 cid");
}

TEST(ProtocolWords, LobbyAndAccountMessages) {
    EXPECT_EQ(lobbylogin("1.0", "cid", "ann"), "lobbylogin 1.0 cid ann");
    EXPECT_EQ(lobbylogin("1.0", "cid", ""), "lobbylogin 1.0 cid ");
    EXPECT_EQ(lobbychat("  "), "lobbychat   ");
    EXPECT_EQ(create_account("ann", "pw", "cid", "a@b.c"), "create ann pw cid a@b.c");
    EXPECT_EQ(password_recovery("ann"), "pr ann");
}

TEST(ProtocolWords, SeparatedCommands) {
    const std::string sep = "[ab12]";
    EXPECT_EQ(bufferdelete(sep, "hi there", "7", "3"), "bufferdelete[ab12]hi there[ab12]7[ab12]3");
    EXPECT_EQ(messagereport(sep, "bad", "spam"), "messagereport[ab12]bad[ab12]spam");
    EXPECT_EQ(editline_answer("title old", "new"),
              "editlineSPLITS_THE_PARTS_OF_EDITLINE title oldSPLITS_THE_PARTS_OF_EDITLINEnew");
}

TEST(ProtocolWords, TicketMessages) {
    EXPECT_EQ(closeticket("Lost sword"), "closeticket{}[]Lost sword");
    EXPECT_EQ(openticket("T"), "openticket{}[]T");
    EXPECT_EQ(maketicketpending("T"), "maketicketpending{}[]T");
    EXPECT_EQ(maketicketnotpending("T"), "maketicketnotpending{}[]T");
    EXPECT_EQ(answerticket("T", "one\ntwo"), "answerticket{}[]T{}[]one\ntwo");
    EXPECT_EQ(pointticket("T", "7"), "pointticket{}[]T{}[]7");
    EXPECT_EQ(newticket("T", "m", "support"), "newticket{}[]T{}[]m{}[]support");
    EXPECT_EQ(closeticket(""), "closeticket{}[]");
    EXPECT_EQ(word::getdate, "getdate");
    EXPECT_EQ(dateis_prefix, "dateis ");
}

TEST(ProtocolWords, ChannelTablesOfBothDirections) {
    for (int c : {0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13}) EXPECT_TRUE(used_towards_server(c)) << c;
    for (int c : {8, 9, 10, 14, 19, -1, 20}) EXPECT_FALSE(used_towards_server(c)) << c;
    for (int c : {0, 1, 2, 3, 4, 5, 6, 7, 8, 19}) EXPECT_TRUE(used_towards_client(c)) << c;
    for (int c : {9, 13, 18, 20}) EXPECT_FALSE(used_towards_client(c)) << c;
    EXPECT_TRUE(bytes_towards_client(7));
    EXPECT_TRUE(bytes_towards_client(8));
    EXPECT_FALSE(bytes_towards_client(0));
    EXPECT_EQ(to_server::sit_channel, 13);
    EXPECT_EQ(to_server::weapon_channel, 11);
    EXPECT_EQ(to_client::inventory_channel, channel_count - 1);
}

}  // namespace

TEST(ProtocolWords, LanguageFileMessage) {
    EXPECT_EQ(updatelangfile("en", "a=b\nc=d\n"), "updatelangfile en a=b\nc=d\n");
    EXPECT_EQ(updatelangfile("en", ""), "updatelangfile en ");
}
