/*
 * Exercises the installing of a JAWS key map on a real temporary folder tree, and the
 * question-and-answer dialogue that leads to it. The fixture builds an application data folder and
 * a source key map; the tests list versions and languages in it, then copy or move the file and
 * look at what is on disk. The dialogue tests touch no files: a scripted player supplies answers,
 * versions and languages and records each prompt, message and install, so the order of the steps
 * can be compared as lists.
 */
#include "web/jaws.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
namespace jaws = web::jaws;

// A file that cannot be opened reads as an empty string, so a comparison of two files means
// something only while the source is known to exist.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Parent folders are made first, so a test can name a deep path directly. The temporary stream is
// closed at the end of the statement, and the data is on disk before the next step reads it.
void write(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
}

// Directory iteration has no specified order, so listings are sorted before they are compared.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Gives each test its own tree with a source key map but no JAWS folder, which a test adds through
// language() or write() as it needs.
class JawsTree : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests running in parallel out of each other's trees.
        root_ = fs::temp_directory_path() /
                ("jaws-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a tree left by an interrupted run is cleared
        // first.
        fs::remove_all(root_);
        appdata_ = root_ / "appdata";
        source_ = root_ / "work" / "quorland.jkm";
        write(source_, "[Common Keys]\nUpArrow=QuorlandGameKey\n");
    }
    void TearDown() override {
        // The error_code overloads report failure without throwing, so cleaning up cannot raise an
        // exception after a test. Owner rights are added to the root first, as removal needs them.
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    fs::path settings(const std::string& version) {
        return jaws::jaws_folder(appdata_) / version / "Settings";
    }
    void language(const std::string& version, const std::string& name) {
        fs::create_directories(settings(version) / name);
    }

    fs::path root_, appdata_, source_;
};

TEST_F(JawsTree, NoJawsFolderMeansNoVersions) {
    EXPECT_TRUE(jaws::installed_versions(appdata_).empty());
    // The same path now exists but is a plain file, which must give an empty list and not an
    // exception.
    write(jaws::jaws_folder(appdata_), "a file, not a folder");
    EXPECT_TRUE(jaws::installed_versions(appdata_).empty());
}

// Versions count folders only, so readme.txt is left out, while languages take in plain files such
// as notes.txt. The two names left out are matched with their letter case.
TEST_F(JawsTree, VersionsAreTheFoldersAndLanguagesEveryEntryButTwo) {
    language("2023", "enu");
    language("2023", "VoiceProfiles");
    language("2023", "Notifications");
    language("2023", "voiceprofiles");   // differs in case only: a language
    write(settings("2023") / "notes.txt", "x");
    fs::create_directories(jaws::jaws_folder(appdata_) / "2024");   // no Settings folder
    write(jaws::jaws_folder(appdata_) / "readme.txt", "x");

    EXPECT_EQ(sorted(jaws::installed_versions(appdata_)),
              (std::vector<std::string>{"2023", "2024"}));
    EXPECT_EQ(sorted(jaws::user_languages(appdata_, "2023")),
              (std::vector<std::string>{"enu", "notes.txt", "voiceprofiles"}));
    // A version without a Settings folder and a version that does not exist both give an empty
    // list.
    EXPECT_TRUE(jaws::user_languages(appdata_, "2024").empty());
    EXPECT_TRUE(jaws::user_languages(appdata_, "2099").empty());
}

TEST_F(JawsTree, CopyReplacesWholeAndLeavesNothingBehindOnFailure) {
    const fs::path target = root_ / "dest" / "quorland.jkm";
    write(target, "old");
    ASSERT_TRUE(jaws::copy_replacing(source_, target));
    EXPECT_EQ(read(target), read(source_));
    // One entry in the folder means that no temporary file stayed beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()),
                            fs::directory_iterator()), 1);

    // The failures are a missing source, a missing destination folder, which is not created, and a
    // folder standing at the target path. The earlier copy must survive the first of them
    // unchanged.
    EXPECT_FALSE(jaws::copy_replacing(root_ / "missing.jkm", target));
    EXPECT_EQ(read(target), read(source_));
    EXPECT_FALSE(jaws::copy_replacing(source_, root_ / "nowhere" / "quorland.jkm"));
    fs::create_directories(root_ / "dest" / "adir");
    EXPECT_FALSE(jaws::copy_replacing(source_, root_ / "dest" / "adir"));
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()),
                            fs::directory_iterator()), 2);   // the file and the folder only
}

// The last argument asks for a second copy named python.jkm beside the usual one. An older key map
// already in the language folder is replaced.
TEST_F(JawsTree, QuietInstallCopiesUnderOneOrTwoNames) {
    language("2024", "enu");
    language("2024", "deu");
    write(settings("2024") / "enu" / "quorland.jkm", "stale");

    EXPECT_TRUE(jaws::install_quietly(appdata_, "2024", "enu", source_, false));
    EXPECT_EQ(read(settings("2024") / "enu" / "quorland.jkm"), read(source_));
    EXPECT_FALSE(fs::exists(settings("2024") / "enu" / "python.jkm"));

    EXPECT_TRUE(jaws::install_quietly(appdata_, "2024", "deu", source_, true));
    EXPECT_EQ(read(settings("2024") / "deu" / "python.jkm"), read(source_));

    // Nothing at the folder's path, a file in its place, no key map: no copy, no exception.
    EXPECT_FALSE(jaws::install_quietly(appdata_, "2024", "fra", source_, true));
    EXPECT_FALSE(fs::exists(settings("2024") / "fra"));
    write(settings("2024") / "file.txt", "x");
    EXPECT_FALSE(jaws::install_quietly(appdata_, "2024", "file.txt", source_, true));
    EXPECT_EQ(read(settings("2024") / "file.txt"), "x");
    // A missing source must not cost the player the key map installed earlier in this test.
    EXPECT_FALSE(jaws::install_quietly(appdata_, "2024", "enu", root_ / "gone.jkm", true));
    EXPECT_EQ(read(settings("2024") / "enu" / "quorland.jkm"), read(source_));
}

TEST_F(JawsTree, ChosenInstallMovesTheKeyMap) {
    language("2024", "enu");
    // A plain file counts as a language entry, so "notes" passes the language check and fails only
    // at the copy. "fra" has no entry and is refused before that, which is why the two results
    // differ.
    write(settings("2024") / "notes", "x");
    EXPECT_EQ(jaws::install_chosen(appdata_, "2024", "fra", source_),
              jaws::Installed::no_such_language);
    EXPECT_EQ(jaws::install_chosen(appdata_, "2024", "notes", source_),
              jaws::Installed::copy_failed);
    EXPECT_TRUE(fs::exists(source_));   // a failed copy keeps the source

    // The text is kept beforehand because a successful install removes the source, leaving nothing
    // to compare with.
    const std::string content = read(source_);
    EXPECT_EQ(jaws::install_chosen(appdata_, "2024", "enu", source_), jaws::Installed::done);
    EXPECT_EQ(read(settings("2024") / "enu" / "quorland.jkm"), content);
    EXPECT_FALSE(fs::exists(source_));
    EXPECT_EQ(jaws::install_chosen(appdata_, "2024", "enu", source_),
              jaws::Installed::copy_failed);   // the key map has gone from the working folder

    EXPECT_EQ(jaws::installed_message(jaws::Installed::no_such_language),
              "Your JAWS installation doesn't support this language.");
    EXPECT_EQ(jaws::installed_message(jaws::Installed::copy_failed),
              "An error occurred while copying the script file.");
    EXPECT_EQ(jaws::installed_message(jaws::Installed::done), "");
}

// A player that answers from a script and remembers what it was shown.
class ScriptedPlayer : public jaws::Dialogue {
public:
    ScriptedPlayer(std::deque<std::string> answers, std::vector<std::string> versions,
                   std::vector<std::string> languages)
        : answers_(std::move(answers)), versions_(std::move(versions)),
          languages_(std::move(languages)) {}
    // The prompt is recorded even when the script has run out. The check for an empty queue must
    // come before front(), which is undefined on an empty deque; an empty answer is returned
    // instead.
    std::string ask(const std::string& prompt) override {
        prompts.push_back(prompt);
        if (answers_.empty()) return "";
        std::string a = answers_.front();
        answers_.pop_front();
        return a;
    }
    void show(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> versions() override { return versions_; }
    std::vector<std::string> languages(const std::string& version) override {
        asked_languages_of.push_back(version);
        return languages_;
    }
    // The marker goes into the same list as the messages, so a test can see that installing came
    // before the completion message.
    void install(const std::string& language, const std::string& version) override {
        installs.push_back(language + "@" + version);
        shown.push_back("(install)");
    }

    std::vector<std::string> prompts, shown, installs, asked_languages_of;

private:
    std::deque<std::string> answers_;
    std::vector<std::string> versions_, languages_;
};

const char* const kSkip =
    "Script installation skipped since you're not using JAWS. If you don't want to see this "
    "screen whenever you open the game, you can disable it in options menu.";

// Each answer is checked before the next question, so a refusal shows one message and installs
// nothing. Only y or Y goes on, without surrounding blanks. The version number may have blanks or
// a sign and counts from 1: " 2 " picks the second entry, and with "deu" gives "deu@2024". The
// language must match a listed name exactly, including case and blanks.
TEST(JawsDialogue, AnswersLeadToTheirMessages) {
    const std::vector<std::string> two = {"2023", "2024"};
    const std::vector<std::string> langs = {"enu", "deu"};
    struct Case {
        std::deque<std::string> answers;
        std::vector<std::string> versions;
        std::vector<std::string> languages;
        std::vector<std::string> shown;
        std::vector<std::string> installs;
    } cases[] = {
        {{"n"}, two, langs, {kSkip}, {}},
        {{"yes"}, two, langs, {kSkip}, {}},
        {{""}, two, langs, {kSkip}, {}},
        {{" y"}, two, langs, {kSkip}, {}},
        {{"y"}, {}, langs, {"No installed JAWS versions found."}, {}},
        {{"Y", "abc"}, two, langs, {"Invalid input. Please enter a valid version number."}, {}},
        {{"y", "1.5"}, two, langs, {"Invalid input. Please enter a valid version number."}, {}},
        {{"y", ""}, two, langs, {"Invalid input. Please enter a valid version number."}, {}},
        {{"y", "0"}, two, langs, {"Invalid version number."}, {}},
        {{"y", "-1"}, two, langs, {"Invalid version number."}, {}},
        {{"y", "3"}, two, langs, {"Invalid version number."}, {}},
        {{"y", "2", "ENU"}, two, langs, {"Invalid language selection."}, {}},
        {{"y", "2", "enu "}, two, langs, {"Invalid language selection."}, {}},
        {{"y", "1", "enu"}, two, {}, {"Invalid language selection."}, {}},
        {{"y", " 2 ", "deu"}, two, langs, {"(install)", "JAWS script installation complete!"},
         {"deu@2024"}},
        {{"Y", "+1", "enu"}, {"2024"}, langs,
         {"(install)", "JAWS script installation complete!"}, {"enu@2024"}},
    };
    for (const auto& c : cases) {
        ScriptedPlayer player(c.answers, c.versions, c.languages);
        jaws::run_interactive(player);
        // The first answer and the number of answers identify the failing row in the output.
        const std::string first = c.answers.empty() ? "" : c.answers.front();
        EXPECT_EQ(player.shown, c.shown) << first << " / " << c.answers.size();
        EXPECT_EQ(player.installs, c.installs) << first << " / " << c.answers.size();
    }
}

TEST(JawsDialogue, PromptsNameTheVersionsAndTheChosenVersionsLanguages) {
    // Answer 2 selects 2024, so languages are asked for that version alone. The unknown language
    // "x" ends the dialogue after its third prompt.
    ScriptedPlayer player({"y", "2", "x"}, {"2023", "2024"}, {"enu", "it's"});
    jaws::run_interactive(player);
    // Stops the test here if prompts are missing, since the indexing below would run past the end.
    ASSERT_EQ(player.prompts.size(), 3u);
    EXPECT_EQ(player.prompts[0], "Are you using Jaws? (write y/n): ");
    EXPECT_NE(player.prompts[1].find("versions:\n1. 2023\n2. 2024\nEnter the number"),
              std::string::npos);
    EXPECT_EQ(player.asked_languages_of, (std::vector<std::string>{"2024"}));
    EXPECT_EQ(player.prompts[2],
              "Available languages for JAWS 2024: ['enu', \"it's\"]\n"
              "Enter the JAWS language you plan to play the game with: ");
}

}  // namespace
