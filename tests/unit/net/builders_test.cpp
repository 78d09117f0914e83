/*
 * Checks how the answers a builder types become the one-line record that is sent. A word is looked
 * up with builder_of, and its answers then take one of two paths. Form words go through
 * form_fields, which merges the answers with any further choices, while series words pass each
 * box's answer through series_field, which may cancel the whole word. Both paths end in
 * builder_record, which puts the reply word and kind in front and joins the fields with ":". The
 * helpers at the top are shared by the tests, and the remaining tests cover form keys, prompts and
 * the rules for refusing an answer.
 */
#include "net/pure/builders.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "protocol/builder_form.hpp"
#include "protocol/builder_words.hpp"
#include "protocol/number_text.hpp"
#include "protocol/numbers.hpp"

namespace {

using namespace net::build;

// An unknown word is reported as a failure but does not stop the test, because gtest's ASSERT
// macros cannot be used in a function that returns a value. The empty Builder is static so that
// the returned reference stays valid after the call, and callers can go on without a null check.
const Builder& of(std::string_view word) {
    const Builder* b = builder_of(word);
    EXPECT_NE(b, nullptr) << word;
    static const Builder none{};
    return b ? *b : none;
}

// Builds a form word's record the whole way from answers to text. Only the typed answers must
// match the number of keys in the form. The added values come from other choices and have no key,
// so buildtile passes six answers and one added value and still satisfies the check.
std::string record(std::string_view word, std::vector<std::string> answers,
                   std::vector<std::string> added = {}) {
    // The size check has to come before the return line, since the answers are moved away there.
    const Builder& b = of(word);
    EXPECT_EQ(answers.size(), form_keys(b.spec).size()) << word;
    return protocol::builder_record(b.record, form_fields(b, std::move(answers), added));
}

// Collects the prompts in form order, so an index here is the place of the question in the form.
// The strings are copied out, so the result does not depend on the parsed form, which is gone
// after the loop.
std::vector<std::string> prompts(std::string_view word) {
    std::vector<std::string> out;
    for (const auto& f : protocol::read_form(of(word).spec)) out.push_back(f.prompt);
    return out;
}

TEST(BuilderRecords, TheRecordIsReplyKindAndFieldsAsTyped) {
    // The ":" after the kind is written even when there are no fields, which is why the empty list
    // gives "addcoor coor:". Empty fields keep their places too: "", "x", "" become "::x:" after
    // the kind, so the fields behind an empty one do not shift.
    EXPECT_EQ(protocol::builder_record(protocol::records::music, std::vector<std::string>{"a"}),
              "mapmus music:a");
    EXPECT_EQ(protocol::builder_record(protocol::records::coor, std::vector<std::string>{}),
              "addcoor coor:");
    EXPECT_EQ(protocol::builder_record(protocol::records::reward,
                                       std::vector<std::string>{"", "x", ""}),
              "revard revard::x:");
}

// Each form answered, with its further choices, gives the record the server expects: the reply
// word and kind, then the answers and choices in the record's order.
TEST(BuilderRecords, FormAnswersMakeTheRecordOfEachWord) {
    struct Case {
        const char* word;
        std::vector<std::string> answers;
        std::vector<std::string> added;
        const char* record;
    };
    // Three pairs of minimum and maximum, for x, y and z. The six values all differ, so a form
    // that swapped two of them would give a different record and fail.
    const std::vector<std::string> box{"1", "10", "2", "20", "0", "5"};
    // Works on a copy of the box, so one row's extra answers cannot leak into the next row.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = box;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    // The kind after the reply word often differs from the builder's word, as with buildni and
    // disableitems, so each row spells out both. Builddoor has two rows because its last value is
    // optional: with four added sounds the record ends at the fourth, without a trailing ":", and
    // a fifth value is simply appended. The added "a:b" of itemspawninput goes in unescaped and so
    // reads as two more fields.
    const std::vector<Case> cases = {
        {"buildsafezone", box, {}, "addsafezone safezone:1:10:2:20:0:5"},
        {"builddontuse", {"0", "4", "0", "4", "0", "0"}, {}, "adddontuse notuse:0:4:0:4:0:0"},
        {"buildcoor", {"a", "b", "c", "d", "e", "f"}, {}, "addcoor coor:a:b:c:d:e:f"},
        {"buildcamer", box, {}, "addcamer camer:1:10:2:20:0:5"},
        {"builddoor",
         {"1", "3", "1", "3", "0", "0", "10", "10", "0", "500"},
         {"a.ogg", "b.ogg", "c.ogg", "d.ogg"},
         "adddoor door:1:3:1:3:0:0:10:10:0:500:a.ogg:b.ogg:c.ogg:d.ogg"},
        {"builddoor",
         {"1", "3", "1", "3", "0", "0", "10", "10", "0", "500"},
         {"a.ogg", "b.ogg", "c.ogg", "d.ogg", "open sesame"},
         "adddoor door:1:3:1:3:0:0:10:10:0:500:a.ogg:b.ogg:c.ogg:d.ogg:open sesame"},
        {"buildescalator",
         {"5", "6", "5", "6", "0", "0", "20", "5", "0", "150"},
         {},
         "addescalator escalator:5:6:5:6:0:0:20:5:0:150"},
        {"buildzone", with({"Market"}), {}, "addzone zone:1:10:2:20:0:5:Market"},
        {"buildsign", {"3", "4", "0", "Shop here"}, {}, "addsign sign:3:4:0:Shop here"},
        {"buildsrc", box, {"wind.ogg", "0"}, "addinmap src:1:10:2:20:0:5:wind.ogg:0"},
        {"buildtext_square", {"3", "4", "0", "Well"}, {}, "addtext_square text_square:3:4:0:Well"},
        {"buildni", with({"sword"}), {}, "addni disableitems:1:10:2:20:0:5:sword"},
        {"buildhazard", {"1", "10", "2", "20", "0", "0"}, {"hazard"},
         "addhazard platform:1:10:2:20:0:0:hazard"},
        {"itemspawninput", with({"3000", "2"}), {"a:b"},
         "additem ispawn:1:10:2:20:0:5:3000:2:a:b"},
        {"buildtile", box, {"grass"}, "addtile platform:1:10:2:20:0:5:grass"},
        // The chosen type stands between the box and the wall's own answers.
        {"buildbreakable_wall", {"1", "2", "3", "4", "5", "6", "9000", "100"}, {"stonewall"},
         "addinmap breakable_wall:1:2:3:4:5:6:stonewall:9000:100"},
        {"additem", with({"500", "3", "apple:pear"}), {},
         "additem ispawn:1:10:2:20:0:5:500:3:apple:pear"},
        {"buildamb", box, {"rain.ogg", "-5.0"}, "addsrc amb:1:10:2:20:0:5:rain.ogg:-5.0"},
        {"buildcamera", {"yes"}, {}, "addinmap camerawall:yes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(record(c.word, c.answers, c.added), c.record) << c.word;
    }
}

// The reverb forms name the effect's defaults in their prompts; answered with them (after a
// box), they send those defaults in the order of the effect's parameters.
TEST(BuilderRecords, ReverbFormsAnsweredWithTheirDefaults) {
    // Answers the form from its own prompts, so a default changed in a prompt changes the record
    // as well and the comparison below fails.
    auto defaults_after_box = [](std::string_view word) {
        std::vector<std::string> answers{"0", "10", "0", "10", "0", "5"};
        const auto p = prompts(word);
        // The first six prompts are the box, already answered above, so reading starts at index 6.
        for (std::size_t i = 6; i < p.size(); ++i) {
            // The search runs from the end, so the last "default is " in the prompt counts. That
            // phrase is 11 characters long, hence the at + 11 below: "enter late eaxreverb pan,
            // default is 0.0" yields "0.0".
            const std::size_t at = p[i].rfind("default is ");
            EXPECT_NE(at, std::string::npos) << p[i];
            answers.push_back(p[i].substr(at + 11));
        }
        return answers;
    };
    // Six box values and twelve defaults make the 18 fields of this form. The defaults are
    // compared as text, so "1.0" must arrive as "1.0" and not as "1".
    EXPECT_EQ(record("buildreverb", defaults_after_box("buildreverb")),
              "addinmap reverb:0:10:0:10:0:5:1.0:1.0:0.32:0.89:1.49:0.83:0.05:0.007:1.26:0.011:"
              "0.994:0.0");
    // Here 22 defaults follow the box, 28 fields in all. Several neighbours share a value, so a
    // swap between equal defaults would not show in this record; the prompt check below pins one
    // of them by name.
    EXPECT_EQ(record("buildeaxreverb", defaults_after_box("buildeaxreverb")),
              "addinmap eaxreverb:0:10:0:10:0:5:1.0:1.0:0.32:0.89:1.0:1.49:0.83:1.0:0.05:0.007:"
              "0.0:1.26:0.011:0.0:0.25:0.0:0.25:0.0:0.994:5000.0:250.0:0.0");
    EXPECT_EQ(prompts("buildeaxreverb")[19], "enter late eaxreverb pan, default is 0.0");
}

TEST(BuilderRecords, FormsHaveTheirKeysInOrder) {
    struct Case {
        const char* word;
        std::vector<std::string> keys;
    };
    const std::vector<std::string> box{"minx", "maxx", "miny", "maxy", "minz", "maxz"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = box;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    // Both door-like forms use this list: three pairs for the area, then the destination, then the
    // speed. Its ten keys match the ten answers given to builddoor and buildescalator in the
    // record test.
    const std::vector<std::string> door{"x", "mx", "y", "my", "z", "mz", "dx", "dy", "dz", "s"};
    const std::vector<Case> cases = {
        {"buildsafezone", box},  {"builddoor", door}, {"buildescalator", door},
        {"buildzone", with({"text"})}, {"buildsign", {"x", "y", "z", "text"}},
        {"itemspawninput", with({"objtime", "objamount"})},
        {"buildbreakable_wall", with({"respawn", "health"})},
        {"additem", with({"time", "amount", "text"})}, {"buildcamera", {"camera"}},
    };
    // The order matters as much as the names, because answers are matched to the form by position.
    for (const Case& c : cases) EXPECT_EQ(form_keys(of(c.word).spec), c.keys) << c.word;
    EXPECT_EQ(form_keys(of("buildreverb").spec).size(), 18u);
    EXPECT_EQ(form_keys(of("buildeaxreverb").spec).size(), 28u);
    const auto animal = form_keys(of("buildanimalspawn").spec);
    // This has to be an ASSERT: the lines below index up to 35, which would read past the end of a
    // shorter list.
    ASSERT_EQ(animal.size(), 36u);
    EXPECT_EQ(animal[4], "name");
    EXPECT_EQ(animal[31], "z");
    EXPECT_EQ(animal[35], "spawntime");
    // Every key of a form is named once, and no line lacks its prompt.
    for (const Builder& b : builders()) {
        // Only form builders hold form lines in their spec. Buildmapmusic, for one, keeps a single
        // prompt there, and the series words ask through their boxes.
        if (b.ask != Ask::form) continue;
        const auto keys = form_keys(b.spec);
        // A set drops repeated names, so equal sizes mean that no key occurs twice.
        EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size()) << b.word;
        for (const auto& f : protocol::read_form(b.spec)) EXPECT_FALSE(f.prompt.empty()) << b.word;
    }
}

TEST(BuilderRecords, PromptsAreTheGamesOwn) {
    // The indexes follow the key order of the forms: in a box form 0 is the minimum x, 3 the
    // maximum y, 4 the bottom z and 5 the top z. A prompt that moved to another line therefore
    // fails here even if its wording is unchanged.
    EXPECT_EQ(prompts("buildcoor")[3], "enter the maximum y to disable the coordinate");
    EXPECT_EQ(prompts("buildcoor")[4], "enter the bottom z to disable the coordinates");
    EXPECT_EQ(prompts("buildsafezone")[0], "enter the left x of safe zone");
    EXPECT_EQ(prompts("builddontuse")[5], "enter the top z");
    // The speed prompt keeps the "=" of its example.
    EXPECT_EQ(prompts("builddoor")[9],
              "enter the speed to move the player to the destination in Milliseconds "
              "(1000=1second)");
    EXPECT_EQ(prompts("buildescalator")[7], "enter the y of the destination for this door");
    EXPECT_EQ(prompts("buildni")[0], "min x");
    EXPECT_EQ(prompts("itemspawninput")[4], "enter the bottom z of this item spawning");
    EXPECT_EQ(prompts("buildsign")[3],
              "enter the text of your sign. It will read when players pressed to it.");
    EXPECT_EQ(of("buildmapmusic").spec, "type music name with format");
    // Series words keep their prompts in boxes. Six bounds come first, so index 6 is the map to
    // move to, and index 11 is the last of buildrevard's twelve boxes.
    EXPECT_EQ(of("buildtpoint").boxes[6].prompt,
              "enter the map this travelpoint should move you to");
    EXPECT_EQ(of("buildrevard").boxes[11].prompt, "amount");
    // The word must match exactly.
    EXPECT_EQ(builder_of("BuildZone"), nullptr);
    EXPECT_EQ(builder_of("buildzone "), nullptr);
}

// A stand-in for the client's number reading: canonical digits for a whole number, the host's
// text for a decimal one, 0 for anything else.
std::string number_text(std::string_view t) {
    // Whole numbers are tried first, so "07" comes back as "7". "2.5" falls through to the decimal
    // reader, and "abc" fails both and becomes "0".
    if (const auto w = protocol::read_whole(t)) return w->digits();
    if (const auto d = protocol::read_decimal(t)) return protocol::number_text(*d);
    return "0";
}

TEST(BuilderRecords, SeriesAnswersBecomeTheirFields) {
    struct Case {
        Field field;
        const char* answer;
        std::optional<std::string> expected;   // no value: the word is cancelled
    };
    // Each kind of field treats an empty answer in its own way: a bound or destination cancels the
    // word, a coordinate becomes "auto", and a text stays empty. The two coordinate kinds differ
    // only in how they treat digits, as "07" is kept as typed in one and read as a number in the
    // other. A ":" or line break cancels, since it would split the record.
    const std::vector<Case> cases = {
        {Field::bound, "07", "7"},
        {Field::bound, "2.5", "2.5"},
        {Field::bound, "abc", "0"},
        {Field::bound, "", std::nullopt},
        {Field::bound, "1:2", std::nullopt},
        {Field::destination, "town", "town"},
        {Field::destination, "", std::nullopt},
        {Field::destination, "old:town", std::nullopt},
        {Field::typed_coordinate, "07", "07"},
        {Field::typed_coordinate, "", "auto"},
        {Field::number_coordinate, "07", "7"},
        {Field::number_coordinate, "", "auto"},
        {Field::number_coordinate, "5\n", std::nullopt},
        {Field::text, "", ""},
        {Field::text, "3 coins", "3 coins"},
        {Field::text, "Welcome home", "Welcome home"},
        {Field::text, "a:b", std::nullopt},
        {Field::text, "cr\r", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(series_field(c.field, c.answer, &number_text), c.expected)
            << static_cast<int>(c.field) << " " << c.answer;
    }
}

// A whole series, answered as a builder would: the record the server expects.
TEST(BuilderRecords, TravelPointsAndRewards) {
    // Converts the answers box by box and gives up at the first one refused, so no partial record
    // is ever built. "cancelled" is only this test's marker for that outcome.
    auto series_record = [](std::string_view word, std::vector<std::string> answers,
                            std::optional<std::string> sound = std::nullopt) {
        const Builder& b = of(word);
        EXPECT_EQ(answers.size(), b.boxes.size()) << word;
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < b.boxes.size(); ++i) {
            const auto f = series_field(b.boxes[i].field, answers[i], &number_text);
            if (!f) return std::string("cancelled");
            fields.push_back(*f);
        }
        // The sound is not one of the boxes, so it is added after them, and only for words that
        // offer the choice. No choice and an empty choice both give an empty last field.
        if (b.sound_choice) fields.push_back(sound.value_or(""));
        return protocol::builder_record(b.record, fields);
    };
    const std::vector<std::string> bounds{"1", "5", "1", "5", "0", "0"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = bounds;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    EXPECT_EQ(series_record("buildtpoint", with({"town", "", "", "", "Welcome"})),
              "addtpoint travelpoint:1:5:1:5:0:0:town:auto:auto:auto:Welcome");
    EXPECT_EQ(series_record("buildtpoint", with({"town", "5", "", "", ""})),
              "addtpoint travelpoint:1:5:1:5:0:0:town:5:auto:auto:");
    // The coordinates "07" and "08" lose their zero here, while buildrevard below keeps "07":
    // their boxes use different coordinate kinds.
    EXPECT_EQ(series_record("buildatpoint", with({"town", "07", "08", "0", "Off"}), "portal"),
              "addatpoint autotravelpoint:1:5:1:5:0:0:town:7:8:0:Off:portal");
    // A sound menu left without a choice leaves the last field empty.
    EXPECT_EQ(series_record("buildatpoint", with({"town", "", "", "", "Off"}), ""),
              "addatpoint autotravelpoint:1:5:1:5:0:0:town:auto:auto:auto:Off:");
    EXPECT_EQ(series_record("buildrevard", with({"town", "07", "", "", "sword", "3 coins"})),
              "revard revard:1:5:1:5:0:0:town:07:auto:auto:sword:3 coins");
    // The bounds are fine, but the seventh answer, the map, is empty, and that alone cancels the
    // word. In the next check it is the third answer, an empty bound, that does so.
    EXPECT_EQ(series_record("buildrevard", with({"", "", "", "", "", ""})), "cancelled");
    EXPECT_EQ(series_record("buildtpoint",
                            {"1", "5", "", "5", "0", "0", "town", "", "", "", "x"}),
              "cancelled");
}

TEST(BuilderRecords, AnswerRules) {
    // An empty answer is acceptable here, since it merely leaves an empty field. Forbidding it is
    // up to the kind of field.
    for (const char* bad : {"a:b", ":", "two\nlines", "cr\r"}) EXPECT_TRUE(breaks_record(bad));
    for (const char* good : {"", "12", " spaced ", "a=b"}) EXPECT_FALSE(breaks_record(good));
    // A list of item names takes ":" between names, not an empty list or a line break.
    for (const char* good : {"a", "a:b", "a::b", ":"}) EXPECT_FALSE(protocol::list_answer_refused(good));
    for (const char* bad : {"", "a\nb", "a\r"}) EXPECT_TRUE(protocol::list_answer_refused(bad));
    // Subfolders are allowed, but a name may not start at the root or climb with "..".
    for (const char* good : {"wind", "steps/wood1", "door2"}) EXPECT_TRUE(plain_sound_name(good));
    for (const char* bad : {"", "../x", "/etc/x", "a:b", "a\\b", "tab\t"}) {
        EXPECT_FALSE(plain_sound_name(bad)) << bad;
    }
    // Every character here is an ordinary letter, so it is the length of 256 that gets the name
    // refused.
    EXPECT_FALSE(plain_sound_name(std::string(256, 'w')));
}

TEST(BuilderRecords, AddedValuesStandWhereTheRecordHasThem) {
    const std::vector<std::string> added{"T"};
    // The same added value lands in two places: after all six answers for the tile, but at index 6
    // for the wall, ahead of "r" and "h". Appending it for both would put the wall's type where
    // its health belongs.
    EXPECT_EQ(form_fields(of("buildtile"), {"1", "2", "3", "4", "5", "6"}, added),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "T"}));
    EXPECT_EQ(form_fields(of("buildbreakable_wall"), {"1", "2", "3", "4", "5", "6", "r", "h"}, added),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "T", "r", "h"}));
}

}  // namespace
