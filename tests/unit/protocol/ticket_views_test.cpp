/*
 * Reads ticket messages into views and checks title, transcript and the two flags, counting the
 * flags from the end because the transcript may itself contain separators. Each message is split
 * first, and the pieces go to the reader together with the separator that cut them.
 */
#include "protocol/ticket_views.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/split.hpp"

using namespace protocol;

namespace {

std::optional<TicketView> view_of(const std::string& message) {
    const std::string_view sep =
        message.find("{}[]") != std::string::npos ? std::string_view("{}[]") : " ";
    return read_ticket_view(protocol::split(message, sep), sep);
}

}  // namespace

TEST(TicketViews, TheFlagsAreTheLastTwoFields) {
    // In the second case the seven pieces are the word, "T", "a", "b", "c" and two flags, so the
    // middle three are joined again with the separator. A flag that is neither true nor false in
    // any case stays empty without refusing the view.
    const struct {
        std::string message;
        bool read;
        std::string title, messages;
        std::optional<bool> closed, pending;
    } cases[] = {
        {"viewticket{}[]Lost sword{}[]ann: help me{}[]false{}[]true", true, "Lost sword",
         "ann: help me", false, true},
        // A transcript holding the separator keeps it, and the flags stay the flags.
        {"viewticket2{}[]T{}[]a{}[]b{}[]c{}[]TRUE{}[]False", true, "T", "a{}[]b{}[]c", true, false},
        {"viewticket{}[]T{}[]{}[]true{}[]true", true, "T", "", true, true},
        {"viewticket{}[]T{}[]m{}[]maybe{}[]", true, "T", "m", std::nullopt, std::nullopt},
        // Without the separator the fields are cut at blanks: the same rule holds.
        {"viewticket Help a b c false false", true, "Help", "a b c", false, false},
        // Fewer than five fields: no view.
        {"viewticket{}[]T{}[]m{}[]true", false, "", "", std::nullopt, std::nullopt},
        {"viewticket", false, "", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<TicketView> v = view_of(c.message);
        ASSERT_EQ(v.has_value(), c.read) << c.message;
        // Messages expected to be refused end here, as they have no view to look into.
        if (!v) continue;
        EXPECT_EQ(v->title, c.title) << c.message;
        EXPECT_EQ(v->messages, c.messages) << c.message;
        EXPECT_EQ(v->closed, c.closed) << c.message;
        EXPECT_EQ(v->pending, c.pending) << c.message;
    }
}
