/*
 * Pins the rules for names that become part of a file path, and the length limit of a tile type.
 * The rules differ in what they let through: a plain name takes neither blanks nor slashes, a
 * folder entry may hold blanks, and a relative name may also go down into folders. The sound name
 * adds a length limit to the relative rule.
 */
#include "protocol/file_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileNames, PlainNamesStayInTheirFolder) {
    struct Case {
        // A std::string and not a C string, so that a zero byte inside a name stays part of it:
        // "tr\0x" is built with its length of 4.
        std::string name;
        bool plain;
    };
    const Case cases[] = {
        {"en", true},         {"tr", true},          {"pt-BR_2.v1", true},
        {"zh_TW", true},      {"x1", true},          {"tr.lng", true},
        // Dots alone are path steps, not names.
        {"..", false},        {".", false},          {"...", false},
        {".hidden", true},
        {"", false},          {"../en", false},      {"lang/en", false},
        {"/etc/x", false},    {"a\\b", false},       {"C:x", false},
        {"a b", false},       {"en\n", false},       {"\xc3\xbc", false},
        {std::string("tr\0x", 4), false},
    };
    for (const Case& c : cases) EXPECT_EQ(protocol::plain_file_name(c.name), c.plain) << c.name;
}

TEST(FileNames, ALanguageFileIsInLangForAPlainNameOnly) {
    EXPECT_EQ(protocol::language_file_path("tr"), "lang/tr.lng");
    EXPECT_EQ(protocol::language_file_path("pt-BR"), "lang/pt-BR.lng");
    // A refused name gives no path at all, not a cleaned one.
    for (const char* bad : {"", "../x", "a/b", "t r"}) {
        EXPECT_EQ(protocol::language_file_path(bad), std::nullopt) << bad;
    }
}

TEST(FileNames, AFolderEntryMayHoldBlanksButNoPathStep) {
    struct Case {
        std::string name;
        bool ok;
    };
    // The empty name and "..." pass here although the plain name rule refuses both; of the names
    // made of dots, "." and ".." are the ones with a meaning in a path.
    const Case cases[] = {
        {"all", true},          {"map messages", true},   {"", true},
        {"a.b", true},          {"...", true},
        {".", false},           {"..", false},            {"../../x", false},
        {"a/b", false},         {"a\\b", false},          {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(protocol::folder_entry_name(c.name), c.ok) << c.name;
}

TEST(FileNames, ARelativeNameStaysInsideItsFolder) {
    struct Case {
        std::string name;
        bool ok;
    };
    // A slash between folders is fine, but not at the start. "a/../../b.ogg" shows that a ".."
    // step is also found in the middle of a name.
    const Case cases[] = {
        {"door.ogg", true},       {"ambience/wind 2.ogg", true},
        {"", false},              {"../secret.ogg", false},
        {"a/../../b.ogg", false}, {"/etc/passwd", false},
        {"C:\\x.ogg", false},     {"c:x.ogg", false},
        {"sub\\x.ogg", false},    {"x.ogg\n", false},
        {"..", false},            {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(protocol::relative_file_name(c.name), c.ok) << c.name;
}

TEST(FileNames, APlainSoundNameIsRelativeAndNoLongerThanAFileName) {
    struct Case {
        std::string name;
        bool ok;
    };
    const std::size_t max = protocol::kFileNameBytes;
    // The limit is inclusive: a name of exactly max bytes passes and one byte more fails.
    const Case cases[] = {
        {"door.ogg", true},
        {"ambience/wind 2.ogg", true},
        {std::string(max, 'a'), true},
        {std::string(max + 1, 'a'), false},
        {std::string(1 << 20, 'a'), false},
        {"", false},
        {"../secret.ogg", false},
        {"c:x.ogg", false},
        {"x\n.ogg", false},
    };
    for (const Case& c : cases) {
        // The size is printed first because the long names differ only in their length.
        EXPECT_EQ(protocol::plain_sound_name(c.name), c.ok) << c.name.size() << " " << c.name;
    }
}

TEST(FileNames, ATileTypeIsNoLongerThanASoundName) {
    // Its letters are free: the map's words name the sounds, and an empty type is a box of
    // nothing.
    const std::size_t max = protocol::kFileNameBytes;
    EXPECT_TRUE(protocol::plain_tile_type("grass"));
    EXPECT_TRUE(protocol::plain_tile_type(""));
    EXPECT_TRUE(protocol::plain_tile_type("a:b c"));
    EXPECT_TRUE(protocol::plain_tile_type(std::string(max, 'g')));
    EXPECT_FALSE(protocol::plain_tile_type(std::string(max + 1, 'g')));
    EXPECT_FALSE(protocol::plain_tile_type(std::string(1 << 20, 'g')));
}

}  // namespace
