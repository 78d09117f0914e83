/*
 * Runs the file helpers on a real temporary folder and checks the contents, the permission bits
 * and the exact names left behind. Calls on a single file or folder give 0 or an errno value,
 * while the sweeps over folders give a count, or -1 when there is nothing to sweep. Many tests
 * plant a symbolic link to a file or folder and then check that its target kept its content or
 * mode. The stale-file tests fork a child and reap it, which gives them the pid of a process that
 * has ended.
 */
#include "core/file_io.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own, so a test can compare the full list of names without
// meeting files of another.
class FileIo : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the chosen name over the X characters in place.
        char dir[] = "/tmp/ql-file-io-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
    }
    // Removes links themselves and does not follow them.
    void TearDown() override { fs::remove_all(root_); }

    std::string at(const std::string& name) const { return (root_ / name).string(); }

    // The mode is set by a separate chmod because the umask narrows the mode of a new file and an
    // existing file keeps its old one. The unnamed stream is closed at the end of its statement,
    // so the text is on file before the mode changes.
    static void put(const std::string& path, const std::string& text, mode_t mode = 0644) {
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), mode);
    }
    // Follows links, and gives an empty text for a file that cannot be opened.
    static std::string get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Uses lstat, so a link would report its own mode and not that of its target. The mask drops
    // the file type and keeps the permission and special bits.
    static mode_t mode_of(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    // Sorted because a folder is listed in no fixed order. Names with a leading dot are included,
    // which is how a leftover temporary file shows up; subfolders are not entered.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(root_)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path root_;
};

TEST_F(FileIo, AtomicWriteReplacesWholeWithItsModeAndLeavesOnlyTheTarget) {
    const std::string target = at("buffers.dat");
    put(target, "old content", 0644);
    EXPECT_EQ(core::write_file_atomic(target, "new"), 0);
    EXPECT_EQ(get(target), "new");
    EXPECT_EQ(mode_of(target), 0600u);   // private unless told otherwise, also over a wider file
    EXPECT_EQ(core::write_file_atomic(target, "shared", 0644), 0);
    EXPECT_EQ(mode_of(target), 0644u);
    // A temporary file left by either write would be a second name here.
    EXPECT_EQ(names(), std::vector<std::string>{"buffers.dat"});
}

TEST_F(FileIo, AtomicWriteRefusesLinksAndFoldersAndLeavesNothingBehind) {
    const std::string outside = at("outside.txt");
    put(outside, "system file", 0644);
    const std::string link = at("settings.dat");
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    fs::create_directory(at("folder"));
    struct Case {
        std::string target;
        int err;
    };
    // A link is refused even though its target is an ordinary writable file; following it would
    // overwrite that target.
    for (const Case& c : {Case{link, ELOOP}, Case{at("folder"), EISDIR},
                          Case{at("missing/file"), ENOENT}}) {
        EXPECT_EQ(core::write_file_atomic(c.target, "x"), c.err) << c.target;
    }
    EXPECT_EQ(get(outside), "system file");
    EXPECT_EQ(mode_of(outside), 0644u);
    EXPECT_TRUE(fs::is_symlink(link));
    // The refused writes left no temporary file, and the missing folder was not created.
    EXPECT_EQ(names(), (std::vector<std::string>{"folder", "outside.txt", "settings.dat"}));
}

TEST_F(FileIo, UncommittedFileIsRemovedAndTheTargetKept) {
    const std::string target = at("read_me.txt");
    put(target, "before");
    {
        // The inner block ends the object's life without a commit, and its destructor has to do
        // the cleaning up.
        core::AtomicFile f;
        ASSERT_EQ(f.open(target, 0644), 0);
        ASSERT_EQ(f.write("half of it"), 0);
        EXPECT_EQ(names().size(), 2u);   // the target and the temporary file
    }
    EXPECT_EQ(get(target), "before");
    EXPECT_EQ(names(), std::vector<std::string>{"read_me.txt"});
}

TEST_F(FileIo, ReadingTakesRegularFilesOnly) {
    put(at("tr.lng"), "a=b");
    ASSERT_EQ(::symlink(at("tr.lng").c_str(), at("link.lng").c_str()), 0);
    fs::create_directory(at("dir.lng"));
    // Starts filled so that the test sees the old text replaced on success and emptied on failure.
    std::string out = "stale";
    EXPECT_EQ(core::read_regular_file(at("tr.lng"), out), 0);
    EXPECT_EQ(out, "a=b");
    // The link leads to a file that was just read without error, so the refusal is due to the link
    // alone.
    EXPECT_EQ(core::read_regular_file(at("link.lng"), out), ELOOP);
    EXPECT_EQ(core::read_regular_file(at("dir.lng"), out), EISDIR);
    EXPECT_EQ(core::read_regular_file(at("none.lng"), out), ENOENT);
    EXPECT_EQ(out, "");
}

TEST_F(FileIo, AppendIsPrivateAndNeverGoesThroughALink) {
    const std::string log = at("alls.txt");
    EXPECT_EQ(core::append_to_file(log, "one\n"), 0);
    EXPECT_EQ(mode_of(log), 0600u);
    ::chmod(log.c_str(), 0644);   // written before the logs were private
    EXPECT_EQ(core::append_to_file(log, "two\n"), 0);
    EXPECT_EQ(get(log), "one\ntwo\n");
    EXPECT_EQ(mode_of(log), 0600u);

    put(at("target.txt"), "kept", 0644);
    ASSERT_EQ(::symlink(at("target.txt").c_str(), at("chats.txt").c_str()), 0);
    // The refusal has to come before the tightening of the mode as well as before the write, or
    // the target would end up 0600.
    EXPECT_EQ(core::append_to_file(at("chats.txt"), "x"), ELOOP);
    EXPECT_EQ(get(at("target.txt")), "kept");
    EXPECT_EQ(mode_of(at("target.txt")), 0644u);
}

TEST_F(FileIo, PrivateFolderIsMadeOrTightenedButNeverThroughALink) {
    EXPECT_EQ(core::make_private_folder(at("kestrow")), 0);
    EXPECT_EQ(mode_of(at("kestrow")), 0700u);
    fs::create_directory(at("wide"));
    ::chmod(at("wide").c_str(), 0755);
    // An existing folder is not an error: its mode is narrowed from 0755 to 0700.
    EXPECT_EQ(core::make_private_folder(at("wide")), 0);
    EXPECT_EQ(mode_of(at("wide")), 0700u);

    fs::create_directory(at("elsewhere"));
    ::chmod(at("elsewhere").c_str(), 0755);
    ASSERT_EQ(::symlink(at("elsewhere").c_str(), at("linked").c_str()), 0);
    EXPECT_EQ(core::make_private_folder(at("linked")), ELOOP);
    EXPECT_EQ(mode_of(at("elsewhere")), 0755u);
    put(at("afile"), "");
    EXPECT_EQ(core::make_private_folder(at("afile")), ENOTDIR);
}

TEST_F(FileIo, FilesOfAFolderAreMadePrivateExceptWhatLinksLeadTo) {
    const std::string outside = (root_ / "outside").string();
    fs::create_directory(outside);
    put(outside + "/system.conf", "x", 0644);
    fs::create_directory(at("data"));
    put(at("data/buffers.dat"), "b", 0644);
    put(at("data/motdhash.dat"), "m", 0604);
    put(at("data/settings.dat"), "s", 0600);
    ASSERT_EQ(::symlink((outside + "/system.conf").c_str(), at("data/settings.dat.key").c_str()),
              0);
    fs::create_directory(at("data/sub"));
    ::chmod(at("data/sub").c_str(), 0755);
    // Counts the files whose mode changed: 0644 and 0604 are narrowed, settings.dat already has
    // 0600, and the link and the subfolder are passed over.
    EXPECT_EQ(core::make_files_private(at("data")), 2);
    for (const char* f : {"data/buffers.dat", "data/motdhash.dat", "data/settings.dat"}) {
        EXPECT_EQ(mode_of(at(f)), 0600u) << f;
    }
    EXPECT_EQ(mode_of(outside + "/system.conf"), 0644u);
    EXPECT_EQ(mode_of(at("data/sub")), 0755u);
    EXPECT_EQ(core::make_files_private(at("nothing")), -1);
}

TEST_F(FileIo, LinksOfAFolderAreSetAsideWithoutReplacingAnything) {
    put(at("outside.txt"), "system", 0644);
    fs::create_directory(at("data"));
    for (const char* name : {"buffers.dat", "motdhash.dat", "old.damaged"}) {
        ASSERT_EQ(::symlink(at("outside.txt").c_str(), at(std::string("data/") + name).c_str()), 0);
    }
    put(at("data/motdhash.dat.damaged"), "an earlier damaged copy");
    put(at("data/settings.dat"), "{}");
    // Only buffers.dat moves. The aside name of motdhash.dat is taken, old.damaged already carries
    // the suffix, and settings.dat is no link.
    EXPECT_EQ(core::set_links_aside(at("data")), 1);
    EXPECT_TRUE(fs::is_symlink(at("data/buffers.dat.damaged")));
    // Looks at the name itself through symlink_status; a plain exists would follow a link and
    // judge its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("data/buffers.dat"))));
    EXPECT_TRUE(fs::is_symlink(at("data/motdhash.dat")));   // its aside name is taken
    EXPECT_EQ(get(at("data/motdhash.dat.damaged")), "an earlier damaged copy");
    EXPECT_TRUE(fs::is_symlink(at("data/old.damaged")));
    EXPECT_EQ(get(at("data/settings.dat")), "{}");
    EXPECT_EQ(get(at("outside.txt")), "system");
    EXPECT_EQ(mode_of(at("outside.txt")), 0644u);
}

// The pid must be digits only and something must follow its dash. The eleven-digit number is
// refused as well, so an overlong pid is not cut down to some other process's number.
TEST(TemporaryName, OnlyThePrefixAPidAndADash) {
    struct Case {
        const char* name;
        bool ok;
        long pid;
    };
    const Case cases[] = {
        {".quorland-tmp-123-abcdef", true, 123},
        {".quorland-tmp-7-x", true, 7},
        {".quorland-tmp--abc", false, 0},
        {".quorland-tmp-12a-abc", false, 0},
        {".quorland-tmp-123-", false, 0},
        {".quorland-tmp-123", false, 0},
        {".quorland-tmp-12345678901-abc", false, 0},
        {".tmp-123-abc", false, 0},
        {"quorland-tmp-123-abc", false, 0},
        {"settings.dat", false, 0},
    };
    for (const Case& c : cases) {
        long pid = 0;
        EXPECT_EQ(core::temporary_name(c.name, pid), c.ok) << c.name;
        // The pid is compared only for accepted names, so nothing is promised about it after a
        // refusal.
        if (c.ok) {
            EXPECT_EQ(pid, c.pid) << c.name;
        }
    }
}

TEST_F(FileIo, StaleTemporariesOfKilledWritersAreClearedAndNothingElse) {
    // A writer killed between its write and its rename, as a crash or a power cut leaves it.
    const std::string target = at("buffers.dat");
    put(target, "last whole copy");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        core::AtomicFile f;
        // SIGKILL ends the child with no destructor run, so the temporary file stays. The exit
        // below is reached only if the open or the write failed, and the parent then sees a normal
        // exit instead of a signal.
        if (f.open(target) == 0 && f.write(std::string(100000, 'x')) == 0) ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    // Reaping matters: until then the killed child is a zombie and its pid still exists.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(names().size(), 2u);

    // The parent process is running, so its pid stands for another writer at work.
    const std::string live = ".quorland-tmp-" + std::to_string(::getppid()) + "-live01";
    // The pid of the calling process does not protect a file: this one is cleared too.
    const std::string own = ".quorland-tmp-" + std::to_string(::getpid()) + "-own001";
    put(at(live), "a writer still at work");
    put(at(own), "");
    put(at(".tmp-123-abc"), "not ours");
    put(at("outside.txt"), "kept", 0644);
    const std::string dead = std::to_string(child);
    // The link and the folder below bear a dead writer's name, yet stay because they are not
    // regular files.
    ASSERT_EQ(::symlink(at("outside.txt").c_str(), at(".quorland-tmp-" + dead + "-link").c_str()),
              0);
    fs::create_directory(at(".quorland-tmp-" + dead + "-dir"));

    // The two are the killed child's file and the one with this process's own pid.
    EXPECT_EQ(core::clear_stale_temporaries(root_.string()), 2);
    std::vector<std::string> kept = {".quorland-tmp-" + dead + "-dir",
                                     ".quorland-tmp-" + dead + "-link", live, ".tmp-123-abc",
                                     "buffers.dat", "outside.txt"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names(), kept);
    EXPECT_EQ(get(target), "last whole copy");
    EXPECT_EQ(get(at("outside.txt")), "kept");
    EXPECT_EQ(core::clear_stale_temporaries(at("nothing")), -1);
}

// The folders a run wrote files to are on record; the next start clears the stale temporary
// files in each of them, reached from the working folder without a link, and drops the record.
TEST_F(FileIo, RecordedFoldersAreClearedOfStaleTemporariesAndTheRecordGoes) {
    // The child exits at once; it serves only to supply a pid that no longer runs once it is
    // reaped.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string stale = ".quorland-tmp-" + std::to_string(child) + "-abc123";
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The recorded folders are relative to the working folder, so the test has to move into its
    // own.
    ASSERT_EQ(::chdir(root_.c_str()), 0);

    for (const char* folder : {"sounds/maps", "outside", "kept", ".hidden"}) {
        fs::create_directories(at(folder));
        put(at(std::string(folder) + "/" + stale), "half a file");
    }
    put(at("sounds/" + stale), "half a file");
    put(at("sounds/notes.txt"), "the server's");
    ASSERT_EQ(::symlink(at("outside").c_str(), at("linked").c_str()), 0);
    const std::string record(core::kWrittenFoldersRecord);
    // Recording accepts every one of these; the choice is made when the record is read. Only
    // "sounds" and "sounds/maps" are followed, while the link, the absolute path and the paths
    // with a dot part or a leading dot are passed over.
    for (const char* folder : {"sounds", "sounds/maps", "sounds", "linked", "sounds/../kept",
                               "/tmp", ".hidden", "kept/."}) {
        ASSERT_EQ(core::record_written_folder(record, folder), 0) << folder;
    }
    EXPECT_EQ(mode_of(at(record)), 0600u);
    ASSERT_EQ(core::append_to_file(record, "kep"), 0);   // a line a kill cut

    // One file in "sounds" and one in "sounds/maps". The repeated "sounds" finds nothing more, and
    // the cut last line does not stop the others from being handled.
    EXPECT_EQ(core::clear_recorded_folders(record), 2);
    EXPECT_FALSE(fs::exists(at("sounds/" + stale)));
    EXPECT_FALSE(fs::exists(at("sounds/maps/" + stale)));
    EXPECT_EQ(get(at("sounds/notes.txt")), "the server's");
    // "outside" was on record only through the link "linked", and "kept" only through paths with
    // dot parts.
    for (const char* folder : {"outside", "kept", ".hidden"}) {
        EXPECT_TRUE(fs::exists(at(std::string(folder) + "/" + stale))) << folder;
    }
    EXPECT_FALSE(fs::exists(at(record)));
    EXPECT_EQ(core::clear_recorded_folders(record), -1);   // nothing on record

    // A record that is a link is neither read nor written through.
    ASSERT_EQ(::symlink(at("sounds/notes.txt").c_str(), at(record).c_str()), 0);
    EXPECT_EQ(core::record_written_folder(record, "sounds"), ELOOP);
    EXPECT_EQ(core::clear_recorded_folders(record), -1);
    EXPECT_EQ(get(at("sounds/notes.txt")), "the server's");
    // TearDown deletes the test's folder, so the process must leave it first or later tests would
    // run in a folder that is gone.
    ASSERT_EQ(::chdir(cwd), 0);
}

}  // namespace
