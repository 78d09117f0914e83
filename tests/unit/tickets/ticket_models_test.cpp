/*
 * Drives the ticket dialogs' models without any window: a model is built from a View, the tests
 * call the actions its buttons stand for, and then compare the returned Outcome, the layout and
 * the texts. A fake link stands in for the server and logs sends and date requests in one list, so
 * their order is checked too. The staff model keeps two texts, the transcript and what the box
 * shows, and they can differ until a rebuild. Tests that read dates depend on the count of earlier
 * requests on the same link.
 */
#include "tickets/ticket_models.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tickets;
using P = Part;

namespace {

// Records the sends and date requests in order; dates are "D1", "D2", ...
class FakeLink : public Link {
public:
    // Set to false to play a server link that refuses. The message is still logged, so a refused
    // send can be told apart from one that was not attempted.
    bool accept = true;
    std::vector<std::string> log;

    bool send(const std::string& message) override {
        log.push_back("send " + message);
        return accept;
    }
    std::string date() override {
        // The counter goes up before use, so the first date is "D1". It belongs to the link, so
        // two models sharing a link share one numbering.
        const std::string d = "D" + std::to_string(++dates_);
        log.push_back("date " + d);
        return d;
    }

private:
    int dates_ = 0;
};

// Takes plain bools for the flags. A test that needs an unset flag has to build the View itself,
// as the player's layout test does.
View view(std::string messages, bool closed, bool pending, std::string title = "Lost sword") {
    return View{std::move(title), std::move(messages), closed, pending};
}

// The three parts that come and go together, depending on whether a ticket can be answered.
const std::vector<Part> kReply = {P::reply_label, P::reply, P::send};

// Flattens groups in the given order, so an expected layout can mix named groups with braced ones.
// Order matters, because the layouts are compared as whole vectors.
std::vector<Part> join(std::initializer_list<std::vector<Part>> groups) {
    std::vector<Part> out;
    for (const auto& g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
}

}  // namespace

// ---- the player's view ----------------------------------------------------------------------

TEST(PlayerTicket, LayoutByState) {
    const std::vector<Part> head = {P::messages_label, P::transcript};
    const std::vector<Part> rating = {P::rate_label, P::rating, P::rate};
    // On a closed ticket the pending flag makes no difference; on an open one it hides the reply
    // group. The rating group goes once the transcript contains "points at " in lower case, so
    // "Points at the end" still offers it.
    const struct {
        const char* messages;
        std::optional<bool> closed, pending;
        std::vector<Part> parts;
    } cases[] = {
        {"hi", false, false, join({head, kReply, {P::back}})},
        {"hi", false, true, join({head, {P::back}})},
        {"hi", true, false, join({head, rating, {P::back}})},
        {"hi", true, true, join({head, rating, {P::back}})},
        {"staff gave 5 points at last", true, false, join({head, {P::back}})},
        {"Points at the end", true, false, join({head, rating, {P::back}})},
        // A flag the server wrote as neither "true" nor "false" tests false.
        {"hi", std::nullopt, std::nullopt, join({head, kReply, {P::back}})},
    };
    for (const auto& c : cases) {
        // Built directly rather than through view(), whose bool parameters could not carry
        // nullopt.
        PlayerTicket t(View{"T", c.messages, c.closed, c.pending});
        EXPECT_EQ(t.layout(), c.parts) << c.messages << " " << c.closed.value_or(false);
        EXPECT_EQ(t.box(), c.messages);
    }
    EXPECT_EQ(rating_items(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8",
                                                        "9", "10"}));
}

TEST(PlayerTicket, AnswersAreSentThenDatedInTheBox) {
    FakeLink link;
    PlayerTicket t(view("ann: help", false, false));
    EXPECT_FALSE(t.answer("", "ann", link).sent);   // an empty reply does nothing
    EXPECT_TRUE(link.log.empty());

    Outcome o = t.answer("first\nsecond", "ann", link);
    // The reply field is to be cleared, but the dialog stays as it is: no rebuild, no closing and
    // no move of the focus.
    EXPECT_TRUE(o.sent && o.clear_reply && !o.rebuild && !o.close && !o.focus);
    o = t.answer("  ", "ann", link);   // blanks are an answer
    EXPECT_TRUE(o.sent);
    EXPECT_EQ(link.log, (std::vector<std::string>{
                            "send answerticket{}[]Lost sword{}[]first\nsecond", "date D1",
                            "send answerticket{}[]Lost sword{}[]  ", "date D2"}));
    // The player's entry puts name and date on one line and the text below, closed by a line
    // break. As the next entry starts with its own break, a blank line separates the two. The
    // second date is D2 because the link numbers across answers.
    EXPECT_EQ(t.box(), "ann: help\nann, D1\nfirst\nsecond\n\nann, D2\n  \n");
}

TEST(PlayerTicket, AFailedSendKeepsTheReplyAndAsksNoDate) {
    FakeLink link;
    link.accept = false;
    PlayerTicket t(view("m", false, false));
    const Outcome o = t.answer("hello", "ann", link);
    EXPECT_TRUE(o.send_failed);
    EXPECT_FALSE(o.clear_reply);
    // The date is asked for after a send succeeds, so a refusal leaves one log entry and the box
    // as it was.
    EXPECT_EQ(link.log, std::vector<std::string>{"send answerticket{}[]Lost sword{}[]hello"});
    EXPECT_EQ(t.box(), "m");
    EXPECT_FALSE(t.rate("7", link).sent);   // no rating list on an open ticket
    EXPECT_EQ(link.log.size(), 1u);
}

TEST(PlayerTicket, TypedSeparatorsAreBrokenUp) {
    FakeLink link;
    PlayerTicket t(view("m", false, false, "a{}[]b"));
    t.answer("x{}[]y", "ann", link);
    // The title names the ticket and goes as it came; the typed text cannot add a field.
    EXPECT_EQ(link.log[0], "send answerticket{}[]a{}[]b{}[]x{} []y");
}

TEST(PlayerTicket, Rating) {
    FakeLink link;
    PlayerTicket t(view("m", true, false));
    EXPECT_FALSE(t.rate("", link).sent);   // nothing chosen
    EXPECT_TRUE(link.log.empty());
    const Outcome o = t.rate("10", link);
    EXPECT_TRUE(o.sent && o.close);
    EXPECT_EQ(link.log, std::vector<std::string>{"send pointticket{}[]Lost sword{}[]10"});

    FakeLink refused;
    refused.accept = false;
    // The same ticket rates a second time here, so a sent rating does not by itself lock the
    // model; it only asks the dialog to close.
    const Outcome r = t.rate("7", refused);
    EXPECT_TRUE(r.send_failed);
    EXPECT_FALSE(r.close);   // the dialog stays for another try

    FakeLink none;
    // "points at " in the transcript marks the ticket as rated, so the rating list is gone and a
    // rating is refused before anything reaches the link.
    PlayerTicket rated_ticket(view("7 points at once", true, false));
    EXPECT_FALSE(rated_ticket.rate("7", none).sent);
    EXPECT_TRUE(none.log.empty());
}

// ---- the staff view -------------------------------------------------------------------------

TEST(StaffTicket, FirstLayoutByState) {
    const std::vector<Part> head = {P::messages_label, P::transcript};
    const struct {
        bool closed, pending;
        std::vector<Part> parts;
    } cases[] = {
        {false, false, join({head, kReply, {P::close, P::add_pending, P::back}})},
        {false, true, join({head, kReply, {P::remove_pending, P::back}})},
        {true, false, join({head, {P::open, P::back}})},
        {true, true, join({head, {P::open, P::remove_pending, P::back}})},
    };
    for (const auto& c : cases) {
        StaffTicket t(view("m", c.closed, c.pending));
        EXPECT_EQ(t.layout(), c.parts) << c.closed << c.pending;
    }
}

TEST(StaffTicket, AnAnswerOnAnOpenTicketKeepsTheLayout) {
    FakeLink link;
    StaffTicket t(view("m", false, false));
    const std::vector<Part> before = t.layout();
    const Outcome o = t.answer("fixed\nnow", "bob", link);
    EXPECT_TRUE(o.sent && o.clear_reply);
    EXPECT_FALSE(o.rebuild);
    EXPECT_FALSE(o.focus);
    // A staff answer asks for the date twice: the first goes into the transcript line and the
    // second into the box. Asking once would change the numbering that the tests below count on.
    EXPECT_EQ(link.log, (std::vector<std::string>{"send answerticket{}[]Lost sword{}[]fixed\nnow",
                                                  "date D1", "date D2"}));
    // Unlike the player's entry, the staff line runs name, text and date together with no
    // separator before the date, hence "nowD1".
    EXPECT_EQ(t.messages(), "m\nbob: fixed\nnowD1");
    EXPECT_EQ(t.box(), "m\nbob: fixed\nnowD2");
    EXPECT_EQ(t.layout(), before);
}

TEST(StaffTicket, AnAnswerOnAPendingTicketClearsThePendingMark) {
    FakeLink link;
    StaffTicket t(view("m", false, true));
    const Outcome o = t.answer("ok", "bob", link);
    // Answering a pending ticket also takes it out of pending, which changes the available
    // buttons. The dialog therefore has to be rebuilt, with the focus placed on the add-pending
    // button.
    EXPECT_TRUE(o.rebuild);
    EXPECT_EQ(o.focus, P::add_pending);
    EXPECT_FALSE(t.pending());
    // A rebuilt layout starts with the status buttons, then the transcript, then the reply group.
    // The first layout has the transcript in front.
    EXPECT_EQ(t.layout(), join({{P::close, P::add_pending, P::back, P::messages_label,
                                 P::transcript}, kReply}));
    EXPECT_EQ(t.box(), "m\nbob: okD1");   // the rebuilt box shows the transcript's date
}

TEST(StaffTicket, AnEmptyReplyChangesNothingEvenWhenPending) {
    FakeLink link;
    StaffTicket t(view("m", false, true));
    const std::vector<Part> before = t.layout();
    const Outcome o = t.answer("", "bob", link);
    // The empty check comes before the pending mark is touched; otherwise pressing send on an
    // empty field would clear the mark without telling the server.
    EXPECT_FALSE(o.sent || o.rebuild || o.clear_reply || o.focus);
    EXPECT_TRUE(t.pending());
    EXPECT_EQ(t.layout(), before);
    EXPECT_TRUE(link.log.empty());
}

TEST(StaffTicket, StatusChanges) {
    using Action = Outcome (StaffTicket::*)(std::string_view, Link&);
    const std::vector<Part> text = {P::messages_label, P::transcript};
    // One row for each status action, plus a closed and pending variant of two of them. Reopening
    // asks for one date and the others for two; the date that stays in the text is the last one
    // asked for, so D1 for reopening and D2 otherwise.
    const struct {
        const char* what;
        bool closed, pending;
        Action action;
        std::string message;
        int dates;
        bool closed_after, pending_after;
        std::vector<Part> parts;
        std::optional<Part> focus;
        std::string line;   // the status line, with the date that stays visible
    } cases[] = {
        {"close", false, false, &StaffTicket::close_ticket, "closeticket{}[]Lost sword", 2, true,
         false, join({{P::open, P::back}, text}), std::nullopt,
         "\nthis ticket was closed by bob in D2"},
        {"reopen", true, false, &StaffTicket::open_ticket, "openticket{}[]Lost sword", 1, false,
         false, join({{P::close, P::add_pending, P::back}, text, kReply}), std::nullopt,
         "\nthis ticket was reopened by bob in D1"},
        {"reopen pending", true, true, &StaffTicket::open_ticket, "openticket{}[]Lost sword", 1,
         false, true, join({{P::remove_pending, P::back}, text, kReply}), std::nullopt,
         "\nthis ticket was reopened by bob in D1"},
        {"add pending", false, false, &StaffTicket::add_pending,
         "maketicketpending{}[]Lost sword", 2, false, true,
         join({{P::remove_pending, P::back}, text, kReply}), std::nullopt,
         "\nthis ticket was marked as pending by bob in D2"},
        {"remove pending", false, true, &StaffTicket::remove_pending,
         "maketicketnotpending{}[]Lost sword", 2, false, false,
         join({{P::close, P::add_pending, P::back}, text, kReply}), P::add_pending,
         "\nthis ticket was marked as not pending by bob in D2"},
        // Closed and pending at once (only a ticket view gives it): the closed layout follows,
        // with the focus on its first status button.
        {"remove pending, closed", true, true, &StaffTicket::remove_pending,
         "maketicketnotpending{}[]Lost sword", 2, true, false,
         join({{P::open, P::back}, text}), P::open,
         "\nthis ticket was marked as not pending by bob in D2"},
    };
    for (const auto& c : cases) {
        FakeLink link;
        StaffTicket t(view("m", c.closed, c.pending));
        // The brackets around t.*c.action are required, since a call binds tighter than the member
        // pointer operator.
        const Outcome o = (t.*c.action)("bob", link);
        // The send must come first and the dates after it, so a status line is dated only once the
        // change has gone out.
        std::vector<std::string> want = {"send " + c.message};
        for (int i = 1; i <= c.dates; ++i) want.push_back("date D" + std::to_string(i));
        EXPECT_EQ(link.log, want) << c.what;
        EXPECT_TRUE(o.sent && o.rebuild) << c.what;
        // A status change leaves any half-written reply alone, although the dialog is rebuilt.
        EXPECT_FALSE(o.clear_reply) << c.what;
        EXPECT_EQ(o.focus, c.focus) << c.what;
        EXPECT_EQ(t.closed(), c.closed_after) << c.what;
        EXPECT_EQ(t.pending(), c.pending_after) << c.what;
        EXPECT_EQ(t.layout(), c.parts) << c.what;
        EXPECT_EQ(t.messages(), "m" + c.line) << c.what;
        // After a status change the box is filled from the transcript, so the two texts agree
        // again.
        EXPECT_EQ(t.box(), t.messages()) << c.what;
    }
}

TEST(StaffTicket, ARebuildShowsTheTranscriptsDates) {
    // An answer writes the box with the second date; the next rebuild fills the box from the
    // transcript, whose line carries the first.
    FakeLink link;
    StaffTicket t(view("m", false, false));
    t.answer("ok", "bob", link);
    // The answer used D1 for the transcript and D2 for the box.
    EXPECT_EQ(t.box(), "m\nbob: okD2");
    t.add_pending("bob", link);
    // Marking as pending asks for D3 and D4 and keeps D4. The answer's date in the box falls back
    // from D2 to D1, because the rebuild discards what was written into the box alone.
    EXPECT_EQ(t.box(), "m\nbob: okD1\nthis ticket was marked as pending by bob in D4");
}

TEST(StaffTicket, ARefusedOrUnshownChangeChangesNothing) {
    FakeLink refused;
    refused.accept = false;
    StaffTicket t(view("m", false, false));
    const std::vector<Part> before = t.layout();
    EXPECT_TRUE(t.close_ticket("bob", refused).send_failed);
    EXPECT_TRUE(t.answer("hello", "bob", refused).send_failed);
    // Both actions were valid for this open ticket, so they reached the link and were refused
    // there. The calls further down are stopped earlier and leave their log empty.
    EXPECT_EQ(refused.log.size(), 2u);   // the two sends, no date
    EXPECT_FALSE(t.closed());
    EXPECT_EQ(t.messages(), "m");
    EXPECT_EQ(t.layout(), before);

    // The buttons of other states are not there to press.
    FakeLink link;
    EXPECT_FALSE(t.open_ticket("bob", link).sent);
    EXPECT_FALSE(t.remove_pending("bob", link).sent);
    // An action is checked against the ticket's state, not just hidden from the layout, so calling
    // it directly sends nothing either.
    StaffTicket closed(view("m", true, false));
    EXPECT_FALSE(closed.close_ticket("bob", link).sent);
    EXPECT_FALSE(closed.add_pending("bob", link).sent);
    EXPECT_FALSE(closed.answer("hi", "bob", link).sent);
    EXPECT_TRUE(link.log.empty());
}

TEST(StaffTicket, TitlesGoOutUnchanged) {
    FakeLink link;
    StaffTicket t(view("m", false, false, "two words\nand {}[] more"));
    t.close_ticket("bob", link);
    // The title identifies the ticket to the server, so even a line break or a separator in it
    // must go back exactly as received.
    EXPECT_EQ(link.log[0], "send closeticket{}[]two words\nand {}[] more");
}

// ---- a view larger than a dialog shows -------------------------------------------------------

TEST(TicketViews, ALargeViewShowsItsFirstPartAndSendsItsWholeTitle) {
    // One byte longer than the shown bound, so a title cut to that bound would fail the
    // comparisons below.
    const std::string title = "T" + std::string(kShownBytes, 't');
    // Rated only at the end, past what is shown: the whole transcript still counts.
    const std::string messages = std::string(2 * kShownBytes, 'm') + " 7 points at noon";
    const std::string shown = shown_transcript(messages);
    // The text is one unbroken run, so shortening it to kShownBytes and breaking it at
    // kShownLineBytes adds fewer breaks than kShownBytes / kShownLineBytes. Exceeding this sum
    // would mean the bound is not applied.
    ASSERT_LT(shown.size(), kShownBytes + kShownBytes / kShownLineBytes);
    FakeLink link;
    PlayerTicket closed(view(messages, true, false, title));
    EXPECT_EQ(closed.box(), shown);
    // No rating group, although the words that mark the rating lie beyond the shown part: the
    // check reads the full transcript.
    EXPECT_EQ(closed.layout(), (std::vector<Part>{P::messages_label, P::transcript, P::back}));
    PlayerTicket open(view(messages, false, false, title));
    EXPECT_TRUE(open.answer("ok", "ann", link).sent);
    // The bound applies to the text the view came with. A new answer is appended after it, so the
    // player sees what was just sent.
    EXPECT_EQ(open.box(), shown + "\nann, D1\nok\n");
    EXPECT_EQ(link.log.front(), "send answerticket{}[]" + title + "{}[]ok");

    StaffTicket staff(view(messages, false, false, title));
    EXPECT_EQ(staff.box(), shown);
    EXPECT_TRUE(staff.close_ticket("bo", link).sent);
    // Index 2, because the link is shared: the player's answer already logged its send and one
    // date.
    EXPECT_EQ(link.log[2], "send closeticket{}[]" + title);
    // The rebuilt box shows the transcript's first part again; the transcript is whole.
    EXPECT_EQ(staff.box(), shown);
    // The transcript now also holds the status line, so only its beginning is compared with the
    // original text.
    EXPECT_EQ(staff.messages().substr(0, messages.size()), messages);
}

// ---- the form for a new ticket --------------------------------------------------------------

TEST(NewTicket, Submit) {
    // Agreement is checked first: without it the reminder is given even when the fields are empty
    // too. With agreement, an empty title, message or department sends nothing and gives neither
    // reminder nor closing. Title and message have typed separators broken up, so "a{}[]b" goes
    // out as "a{} []b".
    const struct {
        const char* title;
        const char* message;
        const char* department;
        bool agreed;
        bool remind, close;
        const char* sent;   // null: nothing sent
    } cases[] = {
        {"Bug", "it broke", "support", false, true, false, nullptr},
        {"", "", "", false, true, false, nullptr},
        {"", "it broke", "support", true, false, false, nullptr},
        {"Bug", "", "support", true, false, false, nullptr},
        {"Bug", "it broke", "", true, false, false, nullptr},
        {"Bug", "two\nlines", "report a bug", true, false, true,
         "newticket{}[]Bug{}[]two\nlines{}[]report a bug"},
        {"a{}[]b", "c{}[]d", "soporte", true, false, true,
         "newticket{}[]a{} []b{}[]c{} []d{}[]soporte"},
    };
    for (const auto& c : cases) {
        FakeLink link;
        const Outcome o = NewTicket::submit(c.title, c.message, c.department, c.agreed, link);
        EXPECT_EQ(o.remind, c.remind) << c.title;
        EXPECT_EQ(o.close, c.close) << c.title;
        if (c.sent) {
            EXPECT_EQ(link.log, std::vector<std::string>{std::string("send ") + c.sent});
        } else {
            EXPECT_TRUE(link.log.empty()) << c.title;
        }
    }
    FakeLink refused;
    refused.accept = false;
    const Outcome o = NewTicket::submit("Bug", "broke", "support", true, refused);
    EXPECT_TRUE(o.send_failed);
    // The form stays open after a refused send, so the typed text is not lost.
    EXPECT_FALSE(o.close);
}

TEST(NewTicket, FormAndCaptions) {
    // The order is part of the contract: a box is named by the label created just before it, as
    // the checks at the end of this test state.
    EXPECT_EQ(NewTicket::layout(),
              (std::vector<Part>{P::title_label, P::title, P::message_label, P::message,
                                 P::department_label, P::department, P::agree, P::submit,
                                 P::back}));
    EXPECT_EQ(departments(), (std::vector<std::string>{"support", "report a bug",
                                                       "game suggestion", "report a player",
                                                       "other"}));
    // "Title" and "Message" are shown in English; every other caption is looked up.
    EXPECT_FALSE(info(P::title_label).translated);
    EXPECT_FALSE(info(P::message_label).translated);
    EXPECT_TRUE(info(P::department_label).translated);
    // Length and last letter pin the long caption without repeating it. A changed caption would
    // also no longer match its entry when it is looked up for translation.
    EXPECT_EQ(info(P::agree).caption.size(), 287u);
    EXPECT_EQ(info(P::agree).caption.back(), 't');
    // Each box and list is named by the label created right before it.
    EXPECT_EQ(info(P::transcript).label, P::messages_label);
    EXPECT_EQ(info(P::reply).label, P::reply_label);
    EXPECT_EQ(info(P::rating).label, P::rate_label);
    EXPECT_EQ(info(P::title).label, P::title_label);
    EXPECT_EQ(info(P::department).label, P::department_label);
    EXPECT_EQ(info(P::back).caption, "Return to previous menu");
}
