/*
 * Builds the text of outgoing messages as new strings and sends nothing itself. `message` puts one
 * blank before each field, `ticket_message` uses the ticket separator instead, and `joined` puts a
 * separator chosen by its caller between the parts, the command word being the first of them. The
 * words go through `sent_word` while compiling, so a misspelt one stops the build. Fields are
 * copied unchanged, and their order in each call is their order in the message.
 */
#include "protocol/protocol_words.hpp"

namespace protocol {

namespace {

// A flag, not a test for an empty `out`, marks the first part, so an empty first part still gets
// its separator: "" and "x" joined by "+" give "+x". No parts give an empty string.
std::string joined(std::initializer_list<std::string_view> parts, std::string_view separator) {
    std::string out;
    bool first = true;
    for (std::string_view p : parts) {
        if (!first) out.append(separator);
        out.append(p);
        first = false;
    }
    return out;
}

}  // namespace

// The blank goes out even before an empty field, which keeps the later fields in their places:
// "create" with "a", "" and "c" cuts at blanks into four pieces, the third empty.
std::string message(std::string_view word, std::initializer_list<std::string_view> fields) {
    std::string out(word);
    for (std::string_view f : fields) {
        out.push_back(' ');
        out.append(f);
    }
    return out;
}

std::string playonmap(std::string_view sound) { return message(sent_word("playonmap"), {sound}); }
std::string xplay(std::string_view sound) { return message(sent_word("xplay"), {sound}); }
std::string sit_word(bool sitting) {
    // `sent_word` takes only constant arguments, so the run-time choice is made between two
    // finished words and cannot move inside the call.
    return std::string(sitting ? sent_word("sitTrue") : sent_word("sitFalse"));
}
std::string draw(std::string_view weapon) { return message(sent_word("draw"), {weapon}); }
std::string firestart(std::string_view weapon) { return message(sent_word("firestart"), {weapon}); }
std::string fire(std::string_view weapon) { return message(sent_word("fire"), {weapon}); }
std::string youtubeurl(std::string_view address) {
    return message(sent_word("youtubeurl"), {address});
}
std::string mpacket(std::string_view send_text) {
    return message(sent_word("mpacket"), {send_text});
}
std::string mitems(std::string_view item_text) { return message(sent_word("mitems"), {item_text}); }
std::string offlinelobby(std::string_view lobby_name) {
    return message(sent_word("offlinelobby"), {lobby_name});
}

namespace {

// `joined` writes separators only between fields, so the one after the word is added here:
// "answerticket" with "Help" and "ok" gives "answerticket{}[]Help{}[]ok".
std::string ticket_message(std::string_view word, std::initializer_list<std::string_view> fields) {
    std::string out(word);
    out.append(ticket_separator);
    out.append(joined(fields, ticket_separator));
    return out;
}

}  // namespace

std::string answerticket(std::string_view title, std::string_view answer) {
    return ticket_message(sent_word("answerticket"), {title, answer});
}
std::string pointticket(std::string_view title, std::string_view rating) {
    return ticket_message(sent_word("pointticket"), {title, rating});
}
std::string closeticket(std::string_view title) {
    return ticket_message(sent_word("closeticket"), {title});
}
std::string openticket(std::string_view title) {
    return ticket_message(sent_word("openticket"), {title});
}
std::string maketicketpending(std::string_view title) {
    return ticket_message(sent_word("maketicketpending"), {title});
}
std::string maketicketnotpending(std::string_view title) {
    return ticket_message(sent_word("maketicketnotpending"), {title});
}
// The parameter `message` hides the function of that name inside this body.
std::string newticket(std::string_view title, std::string_view message,
                      std::string_view department) {
    return ticket_message(sent_word("newticket"), {title, message, department});
}

// The content must stay the last field: it may hold blanks itself, and only the first two blanks
// mark off the word and the file name.
std::string updatelangfile(std::string_view file_name, std::string_view content) {
    return message(sent_word("updatelangfile"), {file_name, content});
}

std::string lobbylogin(std::string_view version, std::string_view computer_id,
                       std::string_view lobby_name) {
    return message(sent_word("lobbylogin"), {version, computer_id, lobby_name});
}

std::string lobbychat(std::string_view text) { return message(sent_word("lobbychat"), {text}); }

std::string create_account(std::string_view name, std::string_view password,
                           std::string_view computer_id, std::string_view email) {
    return message(sent_word("create"), {name, password, computer_id, email});
}

std::string password_recovery(std::string_view name) { return message(sent_word("pr"), {name}); }

// The word is passed as an ordinary part, so the separator follows it directly: with "|" the
// result looks like "bufferdelete|hi|7|2".
std::string bufferdelete(std::string_view separator, std::string_view entry_text,
                         std::string_view entry_id, std::string_view entry_position) {
    return joined({sent_word("bufferdelete"), entry_text, entry_id, entry_position}, separator);
}

std::string messagereport(std::string_view separator, std::string_view entry_text,
                          std::string_view reason) {
    return joined({sent_word("messagereport"), entry_text, reason}, separator);
}

// Written out by hand because a blank follows the first separator but not the second, which
// neither `message` nor `joined` produces.
std::string editline_answer(std::string_view line, std::string_view value) {
    std::string out(sent_word("editline"));
    out.append(editline_separator);
    out.push_back(' ');
    out.append(line);
    out.append(editline_separator);
    out.append(value);
    return out;
}

std::string login_line(std::string_view name, std::string_view password,
                       std::string_view version, std::string_view computer_id) {
    return message(sent_word("login"), {name, password, version, computer_id});
}

std::string sendverify(std::string_view name) { return message(sent_word("sendverify"), {name}); }

std::string verifycode(std::string_view name, std::string_view code,
                       std::string_view computer_id) {
    return message(sent_word("verifycode"), {name, code, computer_id});
}

}  // namespace protocol
