// Fuzz harness of the support tickets: the ticket views of channel 4 ("viewticket",
// "viewticket2"), the server's answer to the date request, and the three dialogs' models fed
// with what the server sent and what a player types.
//
// The input is cut at byte 0x1f: the channel-4 message, the player's reply, the account name,
// the date answer's text (its first byte picks the channel it came on: an even byte channel 0),
// and the presses, one a byte (the low three bits the press, the next bit a send the client
// cannot make, the high four the rating chosen). The message is cut at "{}[]" when it holds
// that separator and at blanks otherwise, as the server command handler cuts it.
//
// Nothing may crash or hang, and:
// - a view is read only with five fields or more; its title is field 1, its flags the last two
//   fields (read as "true" and "false" in any letter case), its transcript everything between
//   joined again, so title, transcript and flags make the message again;
// - a date is taken only from channel 0 and a text that begins with "dateis ", and is the rest
//   of that text;
// - every message a dialog sends is a ticket word and the ticket's title, then exactly the
//   fields of that word, so nothing the server or the player wrote adds or moves a field;
// - a layout lists each control once, ends the first layout of the player's view with "Return
//   to previous menu", puts every label right before the control it names, and the control
//   a press gives the focus to is in the layout that follows it;
// - the transcript box shows the transcript as shown_transcript gives it, then grows by exactly
//   the lines the presses add, and a send the client could not make changes nothing;
// - what a dialog shows of a title is its start, at most 64 KB, cut at a character's start,
//   and of a transcript the same with line feeds added: no line longer than 1 KB, and nothing
//   but those line feeds added.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/message_text.hpp"
#include "protocol/protocol_words.hpp"
#include "protocol/split.hpp"
#include "protocol/ticket_views.hpp"
#include "tickets/ticket_models.hpp"
#include "tickets/ticket_text.hpp"

namespace {

using tickets::Outcome;
using tickets::Part;

void check(bool ok) {
    if (!ok) std::abort();
}

constexpr std::string_view kSep = protocol::ticket_separator;

std::string joined(const std::vector<std::string_view>& pieces, std::size_t from, std::size_t to,
                   std::string_view sep) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out.append(sep);
        out.append(pieces[i]);
    }
    return out;
}

// The link of the models: records what is sent, fails a send when told to, gives the date.
class Link : public tickets::Link {
public:
    explicit Link(std::string date) : date_(std::move(date)) {}
    bool send(const std::string& message) override {
        if (fail_next) {
            fail_next = false;
            return false;
        }
        sent.push_back(message);
        return true;
    }
    std::string date() override { return date_; }

    bool fail_next = false;
    std::vector<std::string> sent;

private:
    std::string date_;
};

// A sent ticket message: the word, then exactly `fields` fields, the first the title.
void check_sent(const Link& link, std::size_t before, std::string_view word,
                const std::vector<std::string_view>& fields) {
    check(link.sent.size() == before + 1);
    const std::vector<std::string_view> got = protocol::split(link.sent.back(), kSep);
    check(got.size() == fields.size() + 1 && got[0] == word);
    for (std::size_t i = 0; i < fields.size(); ++i) check(got[i + 1] == fields[i]);
}

void check_layout(const std::vector<Part>& parts, const std::optional<Part>& focus) {
    check(std::set<Part>(parts.begin(), parts.end()).size() == parts.size());
    check(std::find(parts.begin(), parts.end(), Part::back) != parts.end());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (const auto label = tickets::info(parts[i]).label) {
            check(i > 0 && parts[i - 1] == *label);
        }
    }
    if (focus) check(std::find(parts.begin(), parts.end(), *focus) != parts.end());
}

void check_view(const std::vector<std::string_view>& fields, std::string_view sep,
                const std::optional<tickets::View>& v) {
    const std::size_t n = fields.size();
    check(v.has_value() == (n >= 5));
    if (!v) return;
    check(v->title == fields[1]);
    check(v->closed == protocol::flag_word(fields[n - 2]));
    check(v->pending == protocol::flag_word(fields[n - 1]));
    check(v->messages == joined(fields, 2, n - 2, sep));
    // Title, transcript and flags are the message after its word, whatever the transcript holds.
    std::string again = v->title;
    again.append(sep).append(v->messages).append(sep).append(fields[n - 2]).append(sep).append(
        fields[n - 1]);
    check(again == joined(fields, 1, n, sep));
    for (std::string_view flag : {fields[n - 2], fields[n - 1]}) {
        std::string lower(flag);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto f = protocol::flag_word(flag);
        check(f.has_value() == (lower == "true" || lower == "false"));
        if (f) check(*f == (lower == "true"));
    }
}

// What a dialog shows of a text from the server.
void check_shown(std::string_view text) {
    const std::string_view part = tickets::shown_part(text);
    check(part.data() == text.data() && part.size() <= tickets::kShownBytes);
    check(part.size() == text.size() || text.size() > tickets::kShownBytes);
    // Cut before a character's continuation byte, looking back at most the 3 bytes a character
    // may have after its first.
    if (part.size() < text.size()) {
        check(part.size() + 3 >= tickets::kShownBytes);
        check((static_cast<unsigned char>(text[part.size()]) & 0xC0) != 0x80 ||
              part.size() + 3 == tickets::kShownBytes);
    }
    const std::string shown = tickets::shown_transcript(text);
    std::string kept, original;
    std::size_t run = 0;
    for (char c : shown) {
        run = c == '\n' ? 0 : run + 1;
        check(run <= tickets::kShownLineBytes);
        if (c != '\n') kept += c;
    }
    for (char c : part) {
        if (c != '\n') original += c;
    }
    check(kept == original);
    check(shown.size() - part.size() <= part.size() / 2 + 1);
}

void player_presses(const tickets::View& view, std::string_view reply, std::string_view name,
                    std::string_view presses, Link& link) {
    tickets::PlayerTicket t(view);
    std::string box = tickets::shown_transcript(view.messages);
    check(t.box() == box && t.title() == view.title);
    check_layout(t.layout(), std::nullopt);
    check(t.layout().back() == Part::back);
    for (unsigned char press : presses) {
        link.fail_next = press & 8;
        const std::size_t before = link.sent.size();
        const auto parts = t.layout();
        const Part button = (press & 1) ? Part::rate : Part::send;
        const bool shown = std::find(parts.begin(), parts.end(), button) != parts.end();
        Outcome o;
        if (press & 1) {
            const auto& items = tickets::rating_items();
            const std::string& item = items[(press >> 4) % items.size()];
            o = t.rate(item, link);
            if (o.sent) {
                check(shown && o.close);
                check_sent(link, before, "pointticket", {view.title, item});
            }
        } else {
            o = t.answer(reply, name, link);
            if (o.sent) {
                const std::string text = tickets::harmless(reply);
                check(shown && !reply.empty() && o.clear_reply);
                check(text.find(kSep) == std::string::npos);
                check_sent(link, before, "answerticket", {view.title, text});
                box += tickets::player_answer(name, link.date(), text);
            }
        }
        if (o.send_failed) check(link.sent.size() == before && shown);
        if (!o.sent) check(link.sent.size() == before);
        check(t.box() == box);
        check(t.layout() == parts);   // the player's layout is fixed when the view is made
        check_layout(t.layout(), o.focus);
    }
}

void staff_presses(const tickets::View& view, std::string_view reply, std::string_view name,
                   std::string_view presses, Link& link) {
    tickets::StaffTicket t(view);
    std::string messages = view.messages;
    check(t.box() == tickets::shown_transcript(messages) && t.messages() == messages);
    check(t.closed() == view.closed.value_or(false) && t.pending() == view.pending.value_or(false));
    check_layout(t.layout(), std::nullopt);
    const std::string date = link.date();
    for (unsigned char press : presses) {
        link.fail_next = press & 8;
        const std::size_t before = link.sent.size();
        const bool closed = t.closed(), pending = t.pending();
        const std::string box = t.box();
        Outcome o;
        std::string_view word;
        std::string added;
        switch (press % 5) {
            case 0:
                o = t.answer(reply, name, link);
                word = "answerticket";
                added = tickets::staff_answer(name, tickets::harmless(reply), date);
                break;
            case 1:
                o = t.close_ticket(name, link);
                word = "closeticket";
                added = tickets::status_line(tickets::Status::closed, name, date);
                break;
            case 2:
                o = t.open_ticket(name, link);
                word = "openticket";
                added = tickets::status_line(tickets::Status::reopened, name, date);
                break;
            case 3:
                o = t.add_pending(name, link);
                word = "maketicketpending";
                added = tickets::status_line(tickets::Status::pending, name, date);
                break;
            default:
                o = t.remove_pending(name, link);
                word = "maketicketnotpending";
                added = tickets::status_line(tickets::Status::not_pending, name, date);
                break;
        }
        if (!o.sent) {
            check(link.sent.size() == before && t.box() == box && t.messages() == messages);
            check(t.closed() == closed && t.pending() == pending && !o.rebuild);
            continue;
        }
        if (word == "answerticket") {
            check(!closed && !reply.empty());
            check_sent(link, before, word, {t.title(), tickets::harmless(reply)});
            check(t.pending() == false && t.closed() == closed);
        } else {
            check_sent(link, before, word, {t.title()});
            check(o.rebuild);
        }
        if (word == "closeticket") check(t.closed() && !closed && !pending);
        if (word == "openticket") check(!t.closed() && closed);
        if (word == "maketicketpending") check(t.pending() && !pending && !closed);
        if (word == "maketicketnotpending") check(!t.pending() && pending);
        messages += added;
        check(t.messages() == messages);
        // A rebuilt dialog fills its box from the transcript; otherwise the box grows alike.
        if (o.rebuild) {
            check(t.box() == tickets::shown_transcript(messages));
            const auto parts = t.layout();
            check(parts.front() != Part::messages_label);   // the status buttons come first
        } else {
            check(t.box() == box + added);
        }
        check_layout(t.layout(), o.focus);
    }
}

void new_ticket(std::string_view title, std::string_view message, std::string_view presses,
                Link& link) {
    check_layout(tickets::NewTicket::layout(), std::nullopt);
    for (unsigned char press : presses) {
        link.fail_next = press & 8;
        const std::size_t before = link.sent.size();
        const auto& departments = tickets::departments();
        const std::string& department = departments[(press >> 4) % departments.size()];
        const bool agreed = press & 1;
        const Outcome o = tickets::NewTicket::submit(title, message, department, agreed, link);
        check(o.remind == !agreed);
        if (o.sent) {
            check(agreed && !title.empty() && !message.empty() && o.close);
            check_sent(link, before, "newticket",
                       {tickets::harmless(title), tickets::harmless(message), department});
        } else {
            check(link.sent.size() == before);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts = protocol::split(input, "\x1f");
    parts.resize(std::max<std::size_t>(parts.size(), 5));
    const std::string_view message = parts[0], reply = parts[1], name = parts[2];
    const std::string_view answer = parts[3], presses = parts[4];

    // The server's date: an answer that begins with "dateis ", else the local date.
    const std::string_view answer_text = answer.empty() ? answer : answer.substr(1);
    const auto date = tickets::date_answer(answer_text);
    const std::string_view prefix = protocol::dateis_prefix;
    check(date.has_value() == (answer_text.substr(0, prefix.size()) == prefix));
    if (date) check(*date == answer_text.substr(prefix.size()));
    std::tm when{};
    when.tm_year = 124;
    when.tm_mday = 1;
    Link link(date ? std::string(*date) : tickets::local_date(when));

    const std::string_view sep = message.find(kSep) != std::string_view::npos ? kSep : " ";
    const std::vector<std::string_view> fields = protocol::split(message, sep);
    const std::optional<tickets::View> view = protocol::read_ticket_view(fields, sep);
    check_view(fields, sep, view);
    check_shown(message);
    if (view) check_shown(view->messages);
    check(tickets::harmless(reply).find(kSep) == std::string::npos);
    if (view) {
        player_presses(*view, reply, name, presses, link);
        staff_presses(*view, reply, name, presses, link);
    }
    new_ticket(reply, name, presses, link);
    return 0;
}
