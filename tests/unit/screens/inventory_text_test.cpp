#include "screens/ingame/inventory_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ingame;

TEST(InventoryText, TheServersObjectKeepsItsOrderAndDropsWhatTheFormCannotHold) {
    struct Case {
        const char* json;
        std::optional<std::string> inv;
    };
    const Case cases[] = {
        {R"({"apple": 3, "key": 1})", "apple=3\nkey=1"},
        {R"({"zeta": 1, "alpha": 2})", "zeta=1\nalpha=2"},   // the object's order, not sorted
        {"{}", ""},
        {R"({"coin": "12", "debt": -4})", "coin=12\ndebt=-4"},   // a text of a whole number
        {R"({"a=b": 1, "c\nd": 2, "ok": 3})", "ok=3"},           // "=" or a line feed
        {R"({"half": 1.5, "word": "many", "t": true, "n": null, "x": [1], "ok": 7})", "ok=7"},
        {"not json", std::nullopt},
        {"[1, 2]", std::nullopt},
        {R"({"a": 1)", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(inventory_from_json(c.json), c.inv) << c.json;
}

TEST(InventoryText, CyclingWrapsAndSpeaksNamePlaceAndCount) {
    struct Case {
        const char* inv;
        long long from;
        bool forward;
        long long to;
        const char* spoken;
    };
    const Case cases[] = {
        {"", 5, true, 0, "No items"},
        {"", 0, false, 0, "No items"},
        {"gold=5", 0, true, 0, "gold: 5. 1/1"},
        {"gold=5", 0, false, 0, "gold: 5. 1/1"},
        {"a=1\nsword=1\nc=3", 0, true, 1, "sword: 1. 2/3"},
        {"a=1\nb=2\nc=3", 2, true, 0, "a: 1. 1/3"},
        {"a=1\nb=2\nc=3", 0, false, 2, "c: 3. 3/3"},
        {"a=1\nb=2\nc=3", 7, false, 0, "a: 1. 1/3"},   // past the end goes to the first
        {"a=1\nb=2\nc=3", -3, true, 2, "c: 3. 3/3"},
        {"a=1\nnothing\nc=3", 0, true, 1, ""},          // a line without "=" is silent
        {"x=1=2\ny=2", 1, true, 0, "x: 1. 1/2"},
        {" gold =5", 0, true, 0, " gold : 5. 1/1"},     // blanks kept: only the menu trims
    };
    for (const Case& c : cases) {
        const Step s = cycle_step(c.inv, c.from, c.forward);
        EXPECT_EQ(s.position, c.to) << c.inv << " from " << c.from;
        EXPECT_EQ(s.spoken, c.spoken) << c.inv << " from " << c.from;
    }
    // Far-off start values step without overflowing.
    EXPECT_EQ(cycle_step("a=1", 9223372036854775807LL, true).position, 0);
    EXPECT_EQ(cycle_step("a=1\nb=2", -9223372036854775807LL - 1, false).position, 1);
}

TEST(InventoryText, UsingTheReviewedLine) {
    EXPECT_EQ(use_line("", 0).kind, Use::no_items);
    EXPECT_EQ(use_line("a=1", -1).kind, Use::bad_position);
    EXPECT_EQ(use_line("a=1\nb=2\nc=3", 7).kind, Use::past_the_end);
    EXPECT_EQ(use_line("=4", 0).kind, Use::nothing);
    const Use torch = use_line("gold=5\ntorch=2", 1);
    EXPECT_EQ(torch.kind, Use::send);
    EXPECT_EQ(torch.name, "torch");
    EXPECT_EQ(use_line("lamp ", 0).name, "lamp ");   // no "=": the whole line, blanks kept
}

TEST(InventoryText, GivingAddsTakesAndAppends) {
    struct Case {
        const char* inv;
        const char* item;
        long long amount;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {"", "coin", 3, "coin=3"},
        {"a=1\nb=2", "a", -1, "b=2"},
        {"a=1\nb=2", "a", -5, "b=2"},
        {"a=1\nb=2", "b", 3, "a=1\nb=5"},
        {"a=1\nb=2", "c", 2, "a=1\nb=2\nc=2"},
        {"a=1\nb=2", "", 2, "a=1\nb=2"},
        {"a=1", "A", 1, "a=1\nA=1"},
        {"a=1", "c", 0, "a=1\nc=0"},           // a new line keeps its amount as given
        {"a=x\nb=2", "a", 1, std::nullopt},    // a broken amount on the line named
        {"a=x\nb=2", "b", 1, "a=x\nb=3"},      // the other lines are not read
    };
    for (const Case& c : cases) {
        EXPECT_EQ(give(c.inv, c.item, c.amount), c.after) << c.inv << " + " << c.item;
    }
}

TEST(InventoryText, CountsAndEntries) {
    EXPECT_EQ(count_total(""), 0);
    EXPECT_EQ(count_total("a=1\nb=2\nc=-1"), 2);
    EXPECT_EQ(count_total("a=1\nb=many"), std::nullopt);
    EXPECT_EQ(item_count(""), 0u);
    EXPECT_EQ(item_count("\n"), 0u);
    EXPECT_EQ(item_count("a=1\nno item\n\nb=2"), 3u);

    const std::vector<Entry> e = menu_entries(" gold = 50\nno item\n\nsword=1\nx=1=2\n=3\nz=");
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].name, "gold");
    EXPECT_EQ(e[0].spoken, "gold: You have 50.");
    EXPECT_EQ(e[1].spoken, "sword: You have 1.");
    EXPECT_EQ(e[2].spoken, "x: You have 1.");
    EXPECT_EQ(e[3].spoken, ": You have 3.");
    EXPECT_EQ(e[4].spoken, "z: You have .");

    EXPECT_EQ(line_of("a=1\n gold =5", "gold"), 1u);
    EXPECT_EQ(line_of("a=1\ngold", "gold"), std::nullopt);
}

TEST(InventoryText, AReorderKeepsEveryItemAndEndsWithNoLineFeed) {
    // The worked example: Wood moved above Gold.
    Reordered r = reorder("Gold=5\nWood=12\nStone=3", {"Wood", "Gold", "Stone"});
    EXPECT_EQ(r.inv, "Wood=12\nGold=5\nStone=3");
    EXPECT_EQ(r.message, "invdata Wood=12\nGold=5\nStone=3\n");
    // Blanks around a name still match the menu's trimmed entry.
    r = reorder(" Gold =5\nWood=12", {"Wood", "Gold"});
    EXPECT_EQ(r.inv, "Wood=12\n Gold =5");
    // Items the server added while the menu was open follow in their own order; an entry the
    // inventory no longer holds writes nothing; lines without "=" go.
    r = reorder("Stone=3\nNew=1\nbroken\n\nGold=9", {"Gold", "Sold", "Stone"});
    EXPECT_EQ(r.inv, "Gold=9\nStone=3\nNew=1");
    // A second "=" and what follows it go.
    EXPECT_EQ(reorder("x=1=2", {"x"}).inv, "x=1");
    EXPECT_EQ(reorder("", {}).message, "invdata ");
}

}  // namespace
