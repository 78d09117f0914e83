/*
 * Decides which controls each ticket dialog has and what a press does, with no window code. In the
 * two ticket views layout() rules both: a button missing from it is ignored when pressed. A press
 * that passes sends through the Link first and touches text and flags only once the send
 * succeeded, then returns an Outcome for the dialog to carry out. PlayerTicket keeps its View
 * unchanged, StaffTicket tracks transcript and flags itself, and NewTicket holds no state.
 */
#include "tickets/ticket_models.hpp"

#include <algorithm>
#include <utility>

#include "protocol/protocol_words.hpp"

namespace tickets {

namespace {

// Serves as the caption of Part::agree and so as its translation key: changing even one character
// makes it a different key.
constexpr std::string_view consent =
    "By checking this box, I understand that this ticket I am making is for serious inquiries "
    "only, doesn't violate the games rules and that misuse of the ticket system in any way "
    "including but not limited to spam or misinformation of any kind could result in severe "
    "punishments to my account";

bool contains(const std::vector<Part>& parts, Part p) {
    return std::find(parts.begin(), parts.end(), p) != parts.end();
}

Outcome failed() {
    Outcome o;
    o.send_failed = true;
    return o;
}

Outcome sent() {
    Outcome o;
    o.sent = true;
    return o;
}

}  // namespace

const PartInfo& info(Part p) {
    using K = Kind;
    // Indexed by the enum's value, so the rows must stand in the order of Part: transcript is 1
    // and takes the second row. A row added or moved on one side only gives the later parts wrong
    // captions.
    static const PartInfo table[] = {
        /* messages_label */ {K::label, "Ticket messages", true, std::nullopt},
        /* transcript */ {K::transcript, "", true, Part::messages_label},
        /* reply_label */ {K::label, "Send new message", true, std::nullopt},
        /* reply */ {K::text, "", true, Part::reply_label},
        /* send */ {K::button, "Send message", true, std::nullopt},
        /* rate_label */ {K::label, "rate the ticket", true, std::nullopt},
        /* rating */ {K::list, "", true, Part::rate_label},
        /* rate */ {K::button, "rate", true, std::nullopt},
        /* open */ {K::button, "Open ticket", true, std::nullopt},
        /* close */ {K::button, "Close ticket", true, std::nullopt},
        /* add_pending */ {K::button, "Add pending status", true, std::nullopt},
        /* remove_pending */ {K::button, "Remove pending status", true, std::nullopt},
        /* back */ {K::button, "Return to previous menu", true, std::nullopt},
        /* title_label */ {K::label, "Title", false, std::nullopt},
        /* title */ {K::line, "", false, Part::title_label},
        /* message_label */ {K::label, "Message", false, std::nullopt},
        /* message */ {K::text, "", false, Part::message_label},
        /* department_label */ {K::label, "Department", true, std::nullopt},
        /* department */ {K::choice, "", true, Part::department_label},
        /* agree */ {K::checkbox, consent, true, std::nullopt},
        /* submit */ {K::button, "submit ticket", true, std::nullopt},
    };
    return table[static_cast<std::size_t>(p)];
}

const std::vector<std::string>& rating_items() {
    static const std::vector<std::string> items = {"1", "2", "3", "4", "5",
                                                   "6", "7", "8", "9", "10"};
    return items;
}

const std::vector<std::string>& departments() {
    static const std::vector<std::string> items = {"support", "report a bug", "game suggestion",
                                                   "report a player", "other"};
    return items;
}

// ---- the player's view ----------------------------------------------------------------------

PlayerTicket::PlayerTicket(View v)
    : view_(std::move(v)), box_(shown_transcript(view_.messages)) {}

std::vector<Part> PlayerTicket::layout() const {
    // A status the View does not hold counts as false, so a ticket with neither is treated as open
    // and not pending, and takes an answer.
    const bool closed = view_.closed.value_or(false);
    const bool pending = view_.pending.value_or(false);
    std::vector<Part> parts = {Part::messages_label, Part::transcript};
    if (!closed && !pending) {
        parts.insert(parts.end(), {Part::reply_label, Part::reply, Part::send});
    }
    if (closed && !rated(view_.messages)) {
        parts.insert(parts.end(), {Part::rate_label, Part::rating, Part::rate});
    }
    parts.push_back(Part::back);
    return parts;
}

Outcome PlayerTicket::answer(std::string_view reply, std::string_view name, Link& link) {
    // Asking layout() instead of testing the flags again keeps the press and the shown controls
    // under one rule; an ignored press returns an empty Outcome.
    if (reply.empty() || !contains(layout(), Part::send)) return {};
    const std::string text = harmless(reply);
    if (!link.send(protocol::answerticket(view_.title, text))) return failed();
    // The box repeats the text as sent, after harmless(), and the date is asked for only after a
    // successful send. view_.messages stays as received, which keeps layout() fixed.
    box_ += player_answer(name, link.date(), text);
    Outcome o = sent();
    o.clear_reply = true;
    return o;
}

Outcome PlayerTicket::rate(std::string_view item, Link& link) {
    if (item.empty() || !contains(layout(), Part::rate)) return {};
    if (!link.send(protocol::pointticket(view_.title, item))) return failed();
    Outcome o = sent();
    o.close = true;
    return o;
}

// ---- the staff view -------------------------------------------------------------------------

StaffTicket::StaffTicket(View v)
    : title_(std::move(v.title)),
      messages_(std::move(v.messages)),
      box_(shown_transcript(messages_)),
      closed_(v.closed.value_or(false)),
      pending_(v.pending.value_or(false)) {}

std::vector<Part> StaffTicket::layout() const {
    std::vector<Part> status;
    // Both flags can be set at once: such a ticket offers open, remove_pending and back, and no
    // reply group.
    if (closed_) status.push_back(Part::open);
    if (!closed_ && !pending_) status.insert(status.end(), {Part::close, Part::add_pending});
    if (pending_) status.push_back(Part::remove_pending);
    status.push_back(Part::back);
    std::vector<Part> text = {Part::messages_label, Part::transcript};
    if (!closed_) text.insert(text.end(), {Part::reply_label, Part::reply, Part::send});
    // The first layout shows the transcript first; a rebuilt one the status buttons.
    std::vector<Part>& first = rebuilt_ ? status : text;
    const std::vector<Part>& second = rebuilt_ ? text : status;
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

bool StaffTicket::shows(Part p) const { return contains(layout(), p); }

// rebuilt_ is never reset, so the status buttons lead from the first rebuild on. messages_ must
// hold its new line before this runs, because box_ is replaced by what messages_ gives.
void StaffTicket::rebuilt() {
    rebuilt_ = true;
    box_ = shown_transcript(messages_);
}

Outcome StaffTicket::answer(std::string_view reply, std::string_view name, Link& link) {
    // An empty reply changes nothing, also on a pending ticket.
    if (reply.empty() || !shows(Part::send)) return {};
    const std::string text = harmless(reply);
    if (!link.send(protocol::answerticket(title_, text))) return failed();
    messages_ += staff_answer(name, text, link.date());
    box_ += staff_answer(name, text, link.date());
    Outcome o = sent();
    o.clear_reply = true;
    // Pending ends here without a message or status line of its own. The send button exists only
    // on an open ticket, so the new layout begins with close, add_pending, back, and the focus
    // target is there.
    if (pending_) {
        pending_ = false;
        rebuilt();
        o.rebuild = true;
        o.focus = Part::add_pending;
    }
    return o;
}

Outcome StaffTicket::change(Part button, const std::string& message, Status status,
                            bool& flag, bool value, std::string_view name, Link& link) {
    // This must come before the flag changes: flag is closed_ or pending_ itself, and layout()
    // reads both. Closing an open ticket that is not pending finds Part::close here; afterwards
    // closed_ is true and the layout is open, back, messages_label, transcript.
    if (!shows(button)) return {};
    if (!link.send(message)) return failed();
    // A reopening is dated once, in the transcript; every other change writes the box with a
    // first date and then the transcript with a second.
    if (status != Status::reopened) box_ += status_line(status, name, link.date());
    flag = value;
    messages_ += status_line(status, name, link.date());
    rebuilt();
    Outcome o = sent();
    o.rebuild = true;
    return o;
}

Outcome StaffTicket::close_ticket(std::string_view name, Link& link) {
    return change(Part::close, protocol::closeticket(title_), Status::closed, closed_, true, name,
                  link);
}

// Leaves pending_ alone: a ticket both closed and pending comes back as pending, with
// remove_pending and back first and the reply group last.
Outcome StaffTicket::open_ticket(std::string_view name, Link& link) {
    return change(Part::open, protocol::openticket(title_), Status::reopened, closed_, false,
                  name, link);
}

Outcome StaffTicket::add_pending(std::string_view name, Link& link) {
    return change(Part::add_pending, protocol::maketicketpending(title_), Status::pending,
                  pending_, true, name, link);
}

Outcome StaffTicket::remove_pending(std::string_view name, Link& link) {
    Outcome o = change(Part::remove_pending, protocol::maketicketnotpending(title_),
                       Status::not_pending, pending_, false, name, link);
    // A closed ticket has no "Add pending status": its first status button takes the focus.
    if (o.rebuild) o.focus = closed_ ? Part::open : Part::add_pending;
    return o;
}

// ---- the form for a new ticket --------------------------------------------------------------

std::vector<Part> NewTicket::layout() {
    return {Part::title_label,      Part::title,      Part::message_label,
            Part::message,          Part::department_label, Part::department,
            Part::agree,            Part::submit,     Part::back};
}

Outcome NewTicket::submit(std::string_view title, std::string_view message,
                          std::string_view department, bool agreed, Link& link) {
    // Consent is tested before the fields, so an unticked box gives the reminder even on an empty
    // form; with the box ticked, an empty field gives an empty Outcome.
    if (!agreed) {
        Outcome o;
        o.remind = true;
        return o;
    }
    if (title.empty() || message.empty() || department.empty()) return {};
    // Only the two typed fields pass through harmless(); the department is an entry chosen from
    // the list. A failed send leaves close unset, so the form stays open.
    if (!link.send(protocol::newticket(harmless(title), harmless(message), department))) {
        return failed();
    }
    Outcome o = sent();
    o.close = true;
    return o;
}

}  // namespace tickets
