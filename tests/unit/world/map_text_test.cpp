/*
 * Pins down how one text line of a map becomes a MapRecord and what can be derived from that
 * record. Single lines go through read(), which yields a kind, an error text and the fields;
 * library helpers then turn the record into entries, bounds, zone texts or a two-line report. The
 * kind comes from the line's word together with its field count, and the error names the first
 * field that does not read. The last cases leave records aside and check stored box texts,
 * space-separated boxes and the cutting of a text into lines.
 */
#include "world/map/map_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "protocol/file_names.hpp"

namespace {

using world::MapRecord;
using world::RecordKind;
using K = RecordKind;

// Starts from a default record for each line, so nothing carries over from an earlier reading.
// Failed records are handed back too: the caller looks at error or failed().
MapRecord read(std::string_view line) {
    MapRecord rec;
    world::read_map_line(line, rec);
    return rec;
}

// Builds a line of n fields with the word counted as the first, so the loop adds n - 1 fills:
// fields(3, "src") gives src:1:1. The error texts count differently, from 1 for the field after
// the word, so a 15-field door ends at field 14.
std::string fields(int n, const std::string& word, const std::string& fill = "1") {
    std::string s = word;
    for (int i = 1; i < n; ++i) s += ":" + fill;
    return s;
}

// Neighbouring counts mark the edges of a row: src is short with 8 fields and long with 9 or 12,
// while platform takes 7 or 8 but neither 6 nor 9. Case matters, so Platform gives no kind. Words
// such as sign and zone get their kind even without fields; the lack then shows up as an error and
// not as K::none.
TEST(MapText, RowsTakeLinesByWordAndFieldCount) {
    struct Case {
        std::string line;
        RecordKind kind;
    };
    const Case cases[] = {
        {fields(14, "door"), K::none},        {fields(15, "door"), K::door},
        {fields(10, "escalator"), K::none},   {fields(11, "escalator"), K::escalator},
        {fields(7, "src"), K::none},          {fields(8, "src"), K::src_short},
        {fields(9, "src"), K::src_long},      {fields(12, "src"), K::src_long},
        {fields(8, "amb"), K::amb_short},     {fields(9, "amb"), K::amb_long},
        {"music", K::none},                   {"music:a.ogg", K::music},
        {"url", K::none},                     {"url:http://h", K::url},
        {fields(6, "safezone"), K::none},     {fields(7, "safezone"), K::safezone},
        {fields(7, "coor"), K::coor},         {fields(7, "camer"), K::camer},
        {fields(4, "text_square"), K::none},  {fields(5, "text_square"), K::text_square},
        {"sign", K::sign},                    {"newitem", K::newitem},
        {"camerawall", K::camerawall},        {"echo", K::echo},
        {"reverb", K::reverb},                {"eaxreverb", K::eaxreverb},
        {fields(8, "platform"), K::platform}, {fields(7, "platform"), K::platform_flat},
        {fields(9, "platform"), K::none},     {fields(6, "platform"), K::none},
        {"zone", K::zone},                    {"maxx", K::maxx},
        {"mapname", K::mapname},              {"x", K::x},
        {"Platform:0:1:0:1:0:1:t", K::none},  {"", K::none},
        {"unknown:1:2", K::none},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.line).kind, c.kind) << c.line;
}

// The leftmost failing field is the one reported: sign:a:2:3 lacks field 4 as well, yet the error
// names field 1. An empty field is present but no number, so "x:" and "x" give different reasons.
// The bounds of echo and the argument of camerawall may be unreadable without failing the record.
TEST(MapText, FailingFieldsAreNamedInOrder) {
    struct Case {
        const char* line;
        const char* error;   // "" when the record reads
    };
    const Case cases[] = {
        {"x:5", ""},
        {"x: 5 ", ""},
        {"x:5.5", "field 1 is not a whole number"},
        {"x:", "field 1 is not a whole number"},
        {"x", "field 1 is missing"},
        {"sign:1:2:3", "field 4 is missing"},
        {"sign:a:2:3", "field 1 is not a whole number"},
        {"zone:0:5:0:5:0", "field 6 is missing"},
        {"echo:0:1:0:1:0:1:1:1:1:1", "field 11 is missing"},
        {"echo:a:b:c:d:e:f:1:1:1:1:1", ""},
        {"reverb:0:1:0:1:0:1:1:1:1:1:1:word:1:1:1:1:1:1", "field 12 is not a decimal number"},
        {"newitem:1:2:3:town", "field 5 is missing"},
        {"newitem:1:2:3:town:17", ""},
        {"amb:0:1:0:1:0:1:wind.ogg:loud", "field 8 is not a whole number"},
        // Sound names: plain ones, or empty where nothing is then played.
        {"amb:0:1:0:1:0:1:../x.ogg:2", "field 7 is no sound name"},
        {"src:0:1:0:1:0:1:a\\b.ogg", "field 7 is no sound name"},
        {"src:0:1:0:1:0:1:", ""},
        {"door:1:2:3:4:5:6:7:8:9:10:a:b:c:d", ""},
        {"door:1:2:3:4:5:6:7:8:9:10:::c:d:pw", ""},
        {"door:1:2:3:4:5:6:7:8:9:10:a:b:/etc/x:d", "field 13 is no sound name"},
        {"platform:0:10:0:10:0:0:grass", ""},
        {"platform:0:10:0:10:0:x:grass", "field 6 is not a whole number"},
        {"camerawall:no", ""},
        {"camerawall", ""},
        {"x:5\r", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.line).error, c.error) << c.line;
    // A tile type names the box's sounds: no longer than a sound name, in either form.
    const std::string longest(protocol::kFileNameBytes, 't');
    // A type of exactly kFileNameBytes is still accepted. The type is field 7 with two heights and
    // field 6 with one, which is why the refusals below name different fields.
    EXPECT_EQ(read("platform:0:1:0:1:0:0:" + longest).error, "");
    EXPECT_EQ(read("platform:0:1:0:1:0:" + longest).error, "");
    EXPECT_EQ(read("platform:0:1:0:1:0:0:" + longest + "t").error,
              "field 7 is too long for a tile type");
    EXPECT_EQ(read("platform:0:1:0:1:0:" + std::string(1 << 20, 't')).error,
              "field 6 is too long for a tile type");
    // An unreadable camerawall argument leaves error empty, so has_value is what tells a given
    // number from a word or from no argument.
    EXPECT_TRUE(read("camerawall:0").has_value);
    EXPECT_FALSE(read("camerawall:no").has_value);
    EXPECT_FALSE(read("camerawall").has_value);
}

// The one-height form is widened by writing its height twice: 0:10:0:10:0:grass becomes
// 0:10:0:10:0:0:grass, so users of the entry meet one shape.
TEST(MapText, PlatformsOfBothFormsGiveTheSameBox) {
    const MapRecord full = read("platform:0:10:0:10:0:0:grass");
    const MapRecord flat = read("platform:0:10:0:10:0:grass");
    EXPECT_EQ(world::platform_entry_of(full), "0:10:0:10:0:0:grass");
    EXPECT_EQ(world::platform_entry_of(flat), "0:10:0:10:0:0:grass");
    // Bounds are rewritten in canonical digits: +2 becomes 2 here, and 007 becomes 7 below. The
    // type is copied as it stands, including a trailing carriage return.
    EXPECT_EQ(world::platform_entry_of(read("platform:-5:-1:0:3:+2:2:grass")), "-5:-1:0:3:2:2:grass");
    EXPECT_EQ(world::platform_entry_of(read("platform: 007 :1:0:1:0:0:t\r")), "7:1:0:1:0:0:t\r");
    // A line written canonically already holds the entry; any other spelling is rebuilt.
    EXPECT_EQ(world::platform_entry_view(full), "0:10:0:10:0:0:grass");
    // A plus sign, a leading zero, a minus zero and a space each make the line's text differ from
    // the canonical entry, so the view is empty and platform_entry_of has to build the string.
    for (const char* odd : {"platform:+1:2:0:1:0:0:t", "platform:01:2:0:1:0:0:t",
                            "platform:-0:2:0:1:0:0:t", "platform: 1:2:0:1:0:0:t"}) {
        EXPECT_EQ(world::platform_entry_view(read(odd)), "") << odd;
    }
    EXPECT_EQ(world::platform_entry_of(read("platform:-0:2:0:1:0:0:t")), "0:2:0:1:0:0:t");
    // The flat line lacks the second height, so no stretch of it could serve as the entry.
    EXPECT_EQ(world::platform_entry_view(flat), "");
    // Edges belong to the box: x = 10 is inside 0 to 10, and with both heights 0 the level z = 1
    // is already outside.
    const world::Bounds b = world::platform_bounds_of(flat);
    EXPECT_TRUE(b.contains(10, 0, 0));
    EXPECT_FALSE(b.contains(10, 0, 1));
}

// Each field after the six bounds adds its text and one space, so Main:hall gives "Main hall "
// with a trailing space, and a zone without such fields has an empty text.
TEST(MapText, ZoneTextsAndImportantZones) {
    const MapRecord hall = read("zone:0:5:0:5:0:3:Main:hall");
    EXPECT_EQ(world::zone_text_of(hall), "Main hall ");
    EXPECT_EQ(world::zone_entry_of(hall, world::zone_text_of(hall)), "0:5:0:5:0:3:Main hall ");
    EXPECT_FALSE(world::is_important_zone(hall));
    EXPECT_EQ(world::zone_text_of(read("zone:0:5:0:5:0:3")), "");
    const MapRecord deck = read("zone:1:5:+2:5:-3:3:Upper:deck:important");
    ASSERT_TRUE(world::is_important_zone(deck));
    const std::string text = world::zone_text_of(deck);
    EXPECT_EQ(text, "Upper deck important ");
    // The text's own trailing space meets the one before "at", hence the two spaces. The position
    // is fields 1, 3 and 5, the low corner, in the line's own spelling, so +2 is not reduced to 2
    // as it is in a platform entry.
    EXPECT_EQ(world::important_entry_of(deck, text), "Upper deck important  at 1, +2, -3");
    EXPECT_FALSE(world::is_important_zone(read("zone:0:5:0:5:0:3:Hall:Important")));
}

// Names and addresses may contain colons, so they are what follows the leading word and not field
// 1, which would end at "Old town" or "http". A line without a colon gives itself.
TEST(MapText, NamesAndAddressesReadTheWholeLine) {
    EXPECT_EQ(world::map_name_of("mapname:Old town:north"), "Old town:north");
    EXPECT_EQ(world::map_name_of("mapname"), "mapname");
    EXPECT_EQ(world::map_name_of("mapname:a mapname:b"), "a mapname:b");
    EXPECT_EQ(world::url_of("url:http://127.0.0.1:8000/x"), "http://127.0.0.1:8000/x");
}

TEST(MapText, ReportsHideADoorsPassword) {
    // The record fails at field 10, well before the password in field 15, and the report still has
    // to find and hide it.
    const MapRecord door = read("door:1:2:3:4:5:6:7:8:9:x:a:b:c:d:hunter2:extra");
    ASSERT_TRUE(door.failed());
    auto [first, second] = world::report_lines(4, door, door.error);
    EXPECT_EQ(first, "Error parsing line 4: door:1:2:3:4:5:6:7:8:9:x:a:b:c:d:***:extra");
    EXPECT_EQ(second, "  Exception: field 10 is not a whole number");
    // A message from elsewhere may quote the password; both occurrences are replaced.
    auto [f2, s2] = world::report_lines(1, door, "bad password hunter2 for hunter2");
    EXPECT_EQ(f2.find("hunter2"), std::string::npos);
    EXPECT_EQ(s2, "  Exception: bad password *** for ***");
    // Field 15 alone is masked: a password that is also a piece of the reader's description
    // or of other fields leaves them whole.
    const MapRecord short_password = read("door:1:2:3:4:5:6:7:8:9:x:e:b:c:d:e:extra");
    ASSERT_TRUE(short_password.failed());
    auto [f4, s4] = world::report_lines(3, short_password, short_password.error);
    EXPECT_EQ(f4, "Error parsing line 3: door:1:2:3:4:5:6:7:8:9:x:e:b:c:d:***:extra");
    EXPECT_EQ(s4, "  Exception: field 10 is not a whole number");
    const MapRecord sign = read("sign:1:2");
    auto [f3, s3] = world::report_lines(2, sign, sign.error);
    EXPECT_EQ(f3, "Error parsing line 2: sign:1:2");
    EXPECT_EQ(s3, "  Exception: field 3 is missing");
}

TEST(MapText, ALongLineIsReportedByItsStart) {
    const std::string name(1 << 20, 's');
    const std::string line = "door:1:2:3:4:5:6:7:8:9:10:" + name + ":b:c:d";
    // Fields 1 to 10 read as numbers, so the oversized name in field 11 is the first failure.
    const MapRecord door = read(line);
    EXPECT_EQ(door.error, "field 11 is no sound name");
    auto [first, second] = world::report_lines(7, door, door.error);
    const std::string head = "Error parsing line 7: ";
    // The cut keeps the first kReportedLineBytes bytes of the line and adds three dots; the head
    // is not counted.
    EXPECT_EQ(first, head + line.substr(0, world::kReportedLineBytes) + "...");
    EXPECT_EQ(second, "  Exception: field 11 is no sound name");
    // "sign:" takes five bytes, so this line is exactly kReportedLineBytes long and is shown
    // whole, without dots.
    const std::string fits = "sign:" + std::string(world::kReportedLineBytes - 5, 'x');
    EXPECT_EQ(world::report_lines(1, read(fits), "x").first, "Error parsing line 1: " + fits);
}

// Bounds come low then high for x, y and z, and the seventh field comes back through value. Five
// bounds give a box that holds no point, whereas six with one unreadable still give a box.
TEST(MapText, BoxTextsReadBack) {
    std::string_view value;
    world::Bounds b = world::read_box_text("0:10:0:10:0:0:grass", &value);
    EXPECT_EQ(value, "grass");
    EXPECT_TRUE(b.contains(10, 10, 0));
    // The value ends at the next colon, so a is returned and b is dropped. The low x bound stays
    // 2.5: 2 lies outside and 2.5 inside.
    b = world::read_box_text("2.5:4:-1:3:1:1:a:b", &value);
    EXPECT_EQ(value, "a");
    EXPECT_FALSE(b.contains(2, 0, 1));
    EXPECT_TRUE(b.contains(2.5, 0, 1));
    b = world::read_box_text("0:1:0:1:0:1", &value);   // no seventh field: the empty type
    EXPECT_EQ(value, "");
    EXPECT_TRUE(b.contains(1, 1, 1));
    b = world::read_box_text("0:1:0:1:0", &value);
    EXPECT_FALSE(b.holds_any_point());
    b = world::read_box_text("x:1:0:1:0:0:t", &value);   // an unreadable bound reads as 0
    EXPECT_TRUE(b.contains(0, 0, 0));
    // The seventh field alone, as the lookups read it from an entry they found.
    for (const char* entry : {"0:10:0:10:0:0:grass", "2.5:4:-1:3:1:1:a:b", "0:1:0:1:0:1",
                              "0:1:0:1:0:1:", "0:1:0:1:0", "", ":::::::", "1:2:3:4:5:6:Hall a "}) {
        // Entries with missing bounds, or with nothing but colons, check that the short way to the
        // value still agrees with the full reading.
        world::read_box_text(entry, &value);
        EXPECT_EQ(world::box_text_value(entry), value) << entry;
    }

    // This form wants whole numbers with one space between them. Two spaces leave an empty field
    // and 3.5 is not whole, so both give a box without points; a seventh number, as in the last
    // check, does no harm.
    EXPECT_TRUE(world::read_blank_box("3 7 -2 4 0 0").contains(7, -2, 0));
    EXPECT_FALSE(world::read_blank_box("3 7 -2 4 0 0").contains(7.5, 0, 0));
    for (const char* bad : {"3 7 -2 4 0", "3 7 -2 4 0 x", "3  7 -2 4 0 0", "", "3.5 7 0 1 0 1"}) {
        EXPECT_FALSE(world::read_blank_box(bad).holds_any_point()) << bad;
    }
    EXPECT_TRUE(world::read_blank_box("0 1 0 1 0 1 9").contains(1, 1, 1));
}

// A line feed separates lines and does not end them: the two in "a\r\n\nb" give three lines, and
// an empty text gives one empty line. The carriage return stays on its line.
TEST(MapText, LinesAreCutAtEveryLineFeed) {
    std::vector<std::string> lines;
    world::for_each_line("a\r\n\nb", [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_EQ(lines, (std::vector<std::string>{"a\r", "", "b"}));
    lines.clear();
    world::for_each_line("", [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_EQ(lines, (std::vector<std::string>{""}));
}

}  // namespace
