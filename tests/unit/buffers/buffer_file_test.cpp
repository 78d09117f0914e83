/*
 * Turns saved buffers into JSON text and back, and checks which texts are refused and how the
 * status and export wording is built. One hand-made buffer feeds the encoder, while hand-written
 * JSON feeds the decoder on its own, so an error that writer and reader share would still show.
 * Both directions report failure only as a false result, so the damage cases carry labels that say
 * which one got through. The tests share constant text but no changing state, and can run in any
 * order.
 */
#include "buffers/buffer_file.hpp"
#include "buffers/buffer_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using buffers::decode_buffers;
using buffers::encode_buffers;
using buffers::Flag;
using buffers::SavedBuffer;

// A consistent buffer whose values are easy to lose: the first two flags are numbers rather than
// bools, the second item differs from the first by a trailing blank, and the third mixes
// multi-byte letters, quotes, a newline and a backslash. Each list has three entries and pos is 2,
// the last valid index, so one step further or one entry less makes it inconsistent.
SavedBuffer chats() {
    SavedBuffer b;
    b.interrupt = Flag(std::int64_t{1});
    b.active = Flag(std::int64_t{0});
    b.pos = 2;
    b.name = "chats";
    b.items = {"hello", "hello ", "\xc3\xa7ok g\xc3\xbczel \"quoted\"\n\\"};
    b.ids = {1, 1000000000, 77};
    b.owners = {"none", "ann", "bob"};
    b.soundname = "chat.ogg";
    b.hidden = Flag(true);
    b.speak = Flag(false);
    return b;
}

// The fields go in unchecked between a valid header and the closing brackets, so a caller can pass
// broken ones.
std::string with_fields(const std::string& fields) {
    return R"({"format":"quorland buffers","version":1,"buffers":[{)" + fields + "}]}";
}

// The damage cases search for exact pieces of this text; a change of spacing or values here must
// be made there too. One flag is a bool and another a number, as both kinds are accepted.
const std::string kGoodFields =
    R"("interrupt":false,"active":1,"pos":0,"name":"all","items":["a"],"ids":[5],)"
    R"("owners":["none"],"soundname":"","hidden":false,"speak":true)";

TEST(BufferFile, RoundTripKeepsEveryFieldAndItsKind) {
    SavedBuffer fresh;
    fresh.name = "all";
    const std::vector<SavedBuffer> list = {fresh, chats()};
    auto bytes = encode_buffers(list);
    ASSERT_TRUE(bytes);
    auto back = decode_buffers(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, list);
    // A flag keeps its kind: false and 0 are different values in the file.
    EXPECT_TRUE(std::holds_alternative<bool>((*back)[0].interrupt));
    EXPECT_TRUE(std::holds_alternative<std::int64_t>((*back)[1].interrupt));
    EXPECT_TRUE(std::holds_alternative<std::int64_t>((*back)[0].active));
}

TEST(BufferFile, AcceptsTheWrittenShapeByHand) {
    auto list = decode_buffers(with_fields(kGoodFields));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].items, std::vector<std::string>{"a"});
    EXPECT_EQ((*list)[0].ids, std::vector<std::int64_t>{5});
}

TEST(BufferFile, DamagedFilesGiveNoList) {
    const std::string good = with_fields(kGoodFields);
    // Changes the first match in a copy of the valid text. A piece that is not found makes
    // std::string::replace throw, so an outdated case cannot pass by testing undamaged text.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // Some cases sit just past an accepted value: with one item, pos 1 is already past the end;
    // active may be 1 but not 1.0; and the large id is 2^64 - 1, beyond the signed 64-bit ids.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"not json", "\x80\x02]q\x00."},
        {"a bare list", "[" + kGoodFields + "]"},
        {"no buffer", R"({"format":"quorland buffers","version":1,"buffers":[]})"},
        {"other format", replace("quorland buffers", "something else")},
        {"other version", replace(R"("version":1)", R"("version":2)")},
        {"version as flag", replace(R"("version":1)", R"("version":true)")},
        {"extra top-level key", replace(R"("version":1,)", R"("version":1,"x":0,)")},
        {"field missing", replace(R"("hidden":false,)", "")},
        {"eleventh field", replace(R"("hidden":false,)", R"("hidden":false,"extra":1,)")},
        {"name not text", replace(R"("name":"all")", R"("name":3)")},
        {"name a path", replace(R"("name":"all")", R"("name":"../../x")")},
        {"name with a backslash", replace(R"("name":"all")", R"("name":"a\\b")")},
        {"name with a NUL", replace(R"("name":"all")", R"("name":"a\u0000b")")},
        {"name the parent", replace(R"("name":"all")", R"("name":"..")")},
        {"pos a flag", replace(R"("pos":0)", R"("pos":false)")},
        {"pos a fraction", replace(R"("pos":0)", R"("pos":0.5)")},
        {"pos past the end", replace(R"("pos":0)", R"("pos":1)")},
        {"pos negative", replace(R"("pos":0)", R"("pos":-1)")},
        {"flag a text", replace(R"("speak":true)", R"("speak":"yes")")},
        {"flag a fraction", replace(R"("active":1)", R"("active":1.0)")},
        {"id not whole", replace(R"("ids":[5])", R"("ids":["5"])")},
        {"id too large", replace(R"("ids":[5])", R"("ids":[18446744073709551615])")},
        {"item not text", replace(R"("items":["a"])", R"("items":[null])")},
        {"lists of different lengths", replace(R"("owners":["none"])", R"("owners":[])")},
        {"buffer not an object", R"({"format":"quorland buffers","version":1,"buffers":[1]})"},
        {"bad UTF-8 in a text", replace(R"("a")", "\"\xff\"")},
        {"lone surrogate escape", replace(R"("a")", R"("\ud800")")},
        {"trailing garbage", good + "x"},
    };
    for (const auto& [what, bytes] : cases) {
        EXPECT_FALSE(decode_buffers(bytes)) << what;
    }
}

TEST(BufferFile, EveryCutOfAValidFileIsRejectedWithoutHarm) {
    auto bytes = encode_buffers({chats()});
    ASSERT_TRUE(bytes);
    // Stops one byte short of the full size, since the whole text is valid.
    for (std::size_t n = 0; n < bytes->size(); ++n) {
        EXPECT_FALSE(decode_buffers(std::string_view(*bytes).substr(0, n))) << n;
    }
    // Deep nesting where a list is expected is refused, not followed.
    std::string deep = with_fields(kGoodFields);
    const std::string nest(100000, '[');
    // Swaps the five characters of the item list for 100000 opening brackets, enough to endanger
    // the stack of a parser that recursed into each.
    deep.replace(deep.find(R"(["a"])"), 5, nest);
    EXPECT_FALSE(decode_buffers(deep));
}

TEST(BufferFile, EmptyListIsWrittenButReadsAsNoList) {
    auto bytes = encode_buffers({});
    ASSERT_TRUE(bytes);
    EXPECT_FALSE(decode_buffers(*bytes));
}

TEST(BufferFile, TextThatIsNotUtf8CannotBeWritten) {
    SavedBuffer b = chats();
    b.items[0] = "\xff\xfe";
    EXPECT_FALSE(encode_buffers({b}));
}

TEST(BufferFile, ConsistencyOfLengthsAndPosition) {
    SavedBuffer b = chats();
    EXPECT_TRUE(buffers::consistent(b));
    b.pos = 3;
    EXPECT_FALSE(buffers::consistent(b));
    b = chats();
    b.ids.pop_back();
    EXPECT_FALSE(buffers::consistent(b));
    SavedBuffer empty;
    // With no items, pos 0 is still allowed although it points at nothing.
    EXPECT_TRUE(buffers::consistent(empty));
    empty.pos = 1;
    EXPECT_FALSE(buffers::consistent(empty));
}

// Positions count from 0 but are told from 1, so pos 2 of 10 gives "3 of 10". Repeat puts the
// position in twice, and an empty buffer gives "Empty." whatever repeat says.
TEST(BufferText, FocusedStatus) {
    struct Case {
        const char* name;
        bool muted;
        std::size_t pos, count;
        bool repeat;
        const char* want;
    } cases[] = {
        {"chats", false, 0, 2, false, "chats. 1 of 2"},
        {"chats", true, 2, 10, false, "chats. Muted. 3 of 10"},
        {"chats", false, 0, 0, false, "chats. Empty."},
        {"signs", true, 0, 0, true, "signs. Muted. Empty."},
        {"misc", false, 1, 4, true, "misc. 2 of 2 of 4"},
        {"misc", true, 1, 4, true, "misc. Muted. 2 of 2 of 4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buffers::focused_status(c.name, c.muted, c.pos, c.count, c.repeat), c.want);
    }
}

// A newline goes before each line and none after the last, so blocks can be appended one after
// another.
TEST(BufferText, ExportBlockAndTotal) {
    EXPECT_EQ(buffers::export_block("2024-05-01", "2024-05-01 13:45:12.048213", {"a", "b "}),
              "\nexported at 2024-05-01 at 2024-05-01 13:45:12.048213\na\nb ");
    EXPECT_EQ(buffers::export_block("d", "t", {}), "\nexported at d at t");
    EXPECT_EQ(buffers::total_prefix(0), "0 total items, ");
    EXPECT_EQ(buffers::total_prefix(12), "12 total items, ");
}

}  // namespace
