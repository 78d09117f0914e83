// What the three ticket dialogs show and send, without the toolkit: the player's view of a
// ticket, the staff view, and the form for a new ticket.
//
// A model gives the controls of its dialog in creation order, which is the keyboard (Tab)
// order a blind player meets, and carries out each press: it sends the ticket message through
// its Link, asks the Link for the server's date for every transcript line, and says what the
// dialog does next (clear the reply box, lay the controls out anew, move the focus, close).
// The view does exactly that and nothing of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tickets/ticket_text.hpp"

namespace tickets {

// The controls of the ticket dialogs.
enum class Part {
    // the player's and the staff view
    messages_label, transcript, reply_label, reply, send, rate_label, rating, rate, open, close,
    add_pending, remove_pending, back,
    // the form for a new ticket ("back" is its last control too)
    title_label, title, message_label, message, department_label, department, agree, submit
};

enum class Kind {
    label,        // a static text naming the control after it
    transcript,   // read-only text of several lines
    text,         // editable text of several lines
    line,         // editable text of one line
    list,         // a list of items, none chosen at first
    choice,       // a drop-down of items, the first chosen at first
    checkbox,
    button
};

struct PartInfo {
    Kind kind;
    std::string_view caption;    // the English text; the key of the translation lookup
    bool translated;             // whether the caption passes through the translation lookup
    std::optional<Part> label;   // the label created right before it, whose text names it
};

const PartInfo& info(Part p);

// The rating list's items, "1" to "10", and the departments of a new ticket (English keys,
// shown translated; the text sent is the one shown).
const std::vector<std::string>& rating_items();
const std::vector<std::string>& departments();

// What the models need of the client.
class Link {
public:
    virtual ~Link() = default;
    // Sends a ticket message to the server; false when the client could not send it.
    virtual bool send(const std::string& message) = 0;
    // The server's date text, asked for anew each time.
    virtual std::string date() = 0;
};

// What a press leads to.
struct Outcome {
    bool sent = false;          // a message went to the server
    bool send_failed = false;   // the message could not be sent: nothing else changed
    bool clear_reply = false;   // the reply box is emptied
    bool rebuild = false;       // the controls are destroyed and created anew from layout()
    std::optional<Part> focus;  // the control that takes the keyboard focus
    bool close = false;         // the dialog ends as by "Return to previous menu"
    bool remind = false;        // the new-ticket form speaks its consent reminder
};

// Spoken when a message could not be sent; the dialog keeps what was typed.
inline constexpr std::string_view send_failed_notice =
    "This could not be sent to the server. Your text is kept, please try again.";
// Spoken when "submit ticket" is pressed without the consent box ticked.
inline constexpr std::string_view consent_reminder = "Please check the above checkbox to continue";

// The player's view of one ticket. Its layout is fixed when it is made: an open ticket that is
// not pending takes an answer, a closed one that is not yet rated takes a rating.
//
// Both models show the shown_transcript of a view's transcript (the dialogs the shown_part of
// its title); the whole title names the ticket in every message, and the whole transcript
// tells whether it was rated.
class PlayerTicket {
public:
    explicit PlayerTicket(View v);

    const std::string& title() const { return view_.title; }
    std::vector<Part> layout() const;
    // The transcript box's text: the transcript as received (as shown_transcript shows it),
    // then every answer sent here.
    const std::string& box() const { return box_; }

    // "Send message" with the reply box's text; an empty reply does nothing.
    Outcome answer(std::string_view reply, std::string_view name, Link& link);
    // "rate" with the rating list's chosen item; nothing chosen does nothing.
    Outcome rate(std::string_view item, Link& link);

private:
    View view_;
    std::string box_;
};

// The staff view of one ticket: answers, and the changes of its closed and pending status.
// Every status change, and an answer that clears the pending mark, lays the controls out anew:
// the status buttons and "Return to previous menu" first, then the transcript and, on an open
// ticket, the reply box and "Send message", each label with the control it names.
class StaffTicket {
public:
    explicit StaffTicket(View v);

    const std::string& title() const { return title_; }
    bool closed() const { return closed_; }
    bool pending() const { return pending_; }
    // The transcript as this dialog knows it, and the text of its transcript box (as
    // shown_transcript shows it; the two also differ in the date of a line until the next
    // rebuild fills the box from the transcript).
    const std::string& messages() const { return messages_; }
    const std::string& box() const { return box_; }
    std::vector<Part> layout() const;

    Outcome answer(std::string_view reply, std::string_view name, Link& link);
    Outcome close_ticket(std::string_view name, Link& link);
    Outcome open_ticket(std::string_view name, Link& link);
    Outcome add_pending(std::string_view name, Link& link);
    Outcome remove_pending(std::string_view name, Link& link);

private:
    bool shows(Part p) const;
    void rebuilt();
    // A status change by `button`: the message, the status line (dated), `flag` set to
    // `value`, and the controls laid out anew.
    Outcome change(Part button, const std::string& message, Status status, bool& flag,
                   bool value, std::string_view name, Link& link);

    std::string title_;
    std::string messages_;
    std::string box_;
    bool closed_;
    bool pending_;
    bool rebuilt_ = false;   // false: the first layout, with the transcript first
};

// The form for a new ticket: title, message, department and the consent box.
class NewTicket {
public:
    static std::vector<Part> layout();
    // "submit ticket": `department` is the chosen entry as shown.
    static Outcome submit(std::string_view title, std::string_view message,
                          std::string_view department, bool agreed, Link& link);
};

}  // namespace tickets
