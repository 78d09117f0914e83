/*
 * Checks how texts from the server become menus, input prompts, teleporter lists and zones, and
 * how a list of players is rewritten and searched by letter. Parsers that can refuse a text return
 * an empty optional, so the tests assert a result before reading its fields.
 */
#include "screens/ingame/menu_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ingame;

// Joins each item into one "text|id" string, so that whole lists compare at once and print
// readably on failure.
std::vector<std::string> texts(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    for (const MenuItem& i : items) out.push_back(i.text + "|" + i.id);
    return out;
}

TEST(MenuText, ServerMenuItems) {
    // A refusal differs from an empty list: "Yes<yes" without a tab gives no menu, while "\t\t"
    // gives a menu with no items.
    for (const char* none : {"", "<", "<\t\t0", "<0", "x", "Yes<yes"}) {
        EXPECT_EQ(server_menu_items(none), std::nullopt) << none;
    }
    struct Case {
        const char* items;
        std::vector<std::string> made;
    };
    const Case cases[] = {
        {"Yes<yes\t", {"Yes|yes"}},
        {"A<a\tB<b", {"A|a", "B|b"}},
        {"A<a<more\t\tno id\tB<b", {"A|a", "B|b"}},   // empty and "<"-less fields make none
        {"<blank text\tempty id<", {"|blank text", "empty id|"}},
        {"\t\t", {}},                                   // no item: the menu still runs
    };
    for (const Case& c : cases) {
        const auto items = server_menu_items(c.items);
        ASSERT_TRUE(items.has_value()) << c.items;
        EXPECT_EQ(texts(*items), c.made) << c.items;
    }
}

TEST(MenuText, LaunchmenuFields) {
    // Blanks part the fields, so "[SPCE]" stands for a blank inside one. The items run to the end
    // of the message, and the last field, "0", is therefore found both there and in the store
    // field.
    auto l = parse_launchmenu("launchmenu Shop[SPCE]menu buy a<1\tb<2 0");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->title, "Shop menu");
    EXPECT_EQ(l->answer, "buy");
    EXPECT_EQ(l->items, "a<1\tb<2 0");
    EXPECT_EQ(l->store_field, "0");
    l = parse_launchmenu("launchmenu shop buy[SPCE]now x 1");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->answer, "buy now");
    EXPECT_EQ(l->items, "x 1");
    EXPECT_EQ(l->store_field, "1");
    EXPECT_EQ(parse_launchmenu("launchmenu shop buy"), std::nullopt);
    EXPECT_EQ(parse_launchmenu("launchmenu"), std::nullopt);
}

TEST(MenuText, InputFieldsTakeTheDefaultsForWhatIsMissing) {
    // The separator is "+=1", so "+=1100" is a separator followed by "100", and "+=10" gives "0".
    auto f = parse_input("input +=10+=1100+=10+=10+=1say+=1Type it");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->mode, "0");
    EXPECT_EQ(f->maxlength, "100");
    EXPECT_EQ(f->sendtext, "say");
    EXPECT_EQ(f->text, "Type it");
    f = parse_input("input +=11+=12");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->mode, "1");
    EXPECT_EQ(f->maxlength, "2");
    EXPECT_EQ(f->autosend, "0");
    EXPECT_EQ(f->keypresses, "-1");
    EXPECT_EQ(f->sendtext, "server_box");
    EXPECT_EQ(f->text, "enter text");
    EXPECT_EQ(parse_input("input hello"), std::nullopt);
    EXPECT_EQ(parse_input("input"), std::nullopt);
}

TEST(MenuText, TeleporterItems) {
    EXPECT_EQ(texts(teleporter_items("A:1[]B:2")), (std::vector<std::string>{"A|1", "B|2"}));
    // An entry without a colon makes no item, and what follows a second colon is dropped.
    EXPECT_EQ(texts(teleporter_items("A:1[]no name[]B:2:extra")),
              (std::vector<std::string>{"A|1", "B|2"}));
    EXPECT_TRUE(teleporter_items("").empty());
}

TEST(MenuText, ZoneRecordsGiveTheLowestCorner) {
    auto z = zone_record("0:10:0:20:0:4:Hall");
    ASSERT_TRUE(z);
    EXPECT_EQ(z->x, 0);
    EXPECT_EQ(z->z, 0);
    EXPECT_EQ(z->name, "Hall");
    // The corner comes from the first, third and fifth fields: here x is -5.5 and y is 2. The
    // seventh is the name, which may be empty but not absent.
    z = zone_record("-5.5:1:2:3:4:5::more");
    ASSERT_TRUE(z);
    EXPECT_EQ(z->x, -5.5);
    EXPECT_EQ(z->y, 2);
    EXPECT_EQ(z->name, "");
    EXPECT_EQ(zone_record("0:10:0:20:0:4"), std::nullopt);
    EXPECT_EQ(zone_record("a:10:0:20:0:4:Hall"), std::nullopt);
    // Infinity is refused although number parsers commonly accept it.
    EXPECT_EQ(zone_record("0:10:0:20:inf:4:Hall"), std::nullopt);
}

TEST(MenuText, AllPlayersEntriesAndLetterSearch) {
    EXPECT_EQ(rewritten_entry(" ann"), "ann");
    EXPECT_EQ(rewritten_entry("o'neil"), "o neil");
    // Rewriting twice is not the same as once: the first pass turns the apostrophe into a blank,
    // and the second removes that blank.
    EXPECT_EQ(rewritten_entry(rewritten_entry("o'neil")), "oneil");
    // The hex escape ends at "m" because that is no hex digit; a following letter from a to f
    // would be read into it.
    const std::vector<std::string> e = {"ann", "bob", "", "Amy", "abe", "\xc3\xbcmit"};
    EXPECT_EQ(letter_search(e, 0, "a"), 4u);      // the next one after the current
    EXPECT_EQ(letter_search(e, 4, "a"), 0u);      // none after: from the top
    EXPECT_EQ(letter_search(e, 0, "b"), 1u);
    EXPECT_EQ(letter_search(e, 0, "A"), 3u);      // capitals count
    EXPECT_EQ(letter_search(e, 1, "z"), std::nullopt);
    // Two letters are refused even though "abe" starts with them.
    EXPECT_EQ(letter_search(e, 1, "ab"), std::nullopt);
    EXPECT_EQ(letter_search(e, 0, "\xc3\xbc"), 5u);   // a character of two bytes
}

}  // namespace
