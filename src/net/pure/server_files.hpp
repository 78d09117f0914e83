// The files the game server asks the client to write ("writefile <path> <content>", and the
// language files), the bounds on what it may write in one run of the client and in all the runs
// in one working folder, and the record of its files that keeps the second bound over runs.
//
// The path is relative to the client's working folder and must stay inside it: an absolute
// path (a leading "/" or "\"), a drive or stream (":"), a ".." part, a NUL byte, a trailing
// "/" or "\" (a folder, not a file) and an empty name are refused. "\" separates folders as "/"
// does, and doubled separators are dropped. No part may begin with "." (a hidden file or folder
// such as ".bashrc" or ".ssh", the client's own temporary files, and "." itself). Refused as
// well, whatever folder they stand in: code and programs (".py", ".so", ".sh", ".exe" and the
// like, also a versioned ".so.1"), the language files (".lng"), configuration, logs and process
// ids (".ini", ".log", ".pid": the client's configuration and its override, its logs, the
// audio library's settings, and the files of the local servers that a client run from the
// build has beside it), and the client's own files by name (the settings and their key, the
// buffers, the sound archive, the key map, the music volume, the read-me, the
// message-of-the-day hash, the developer marker "working.txt"). The client's own folders
// "lang", "logs" and "gunluk" take nothing, nor may a file take their place or that of
// "sounds"; a new file under "sounds" is allowed. Names are compared without regard to
// capitals. Whether a folder on the way is a link, and whether the target is the client's own
// program or configuration, the caller checks on the disk.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// The path and the content of a "writefile" message: the content is everything after the path
// and its blank, the empty text when the message ends with the path. No value without a path.
struct FileOrder {
    std::string_view path;
    std::string_view content;
};
std::optional<FileOrder> file_order(std::string_view message);

// The parts of `path` (folders, then the file's name) when the server may write that file.
std::optional<std::vector<std::string>> server_file_parts(std::string_view path);

// What the server's files may take in one run of the client: at most `files` files and at most
// `bytes` bytes in all, counting each file the run wrote once at the size it was last written
// with (a file written again replaces its earlier size; it is no new file).
struct FileQuotaLimits {
    std::uint64_t bytes = 64ull * 1024 * 1024;
    std::size_t files = 1000;
};

// What the server's files may take in one working folder over all the runs of the client there:
// the files of the earlier runs that are still on the disk, at their sizes there, and the files
// of this run.
inline constexpr FileQuotaLimits kKeptFileLimits{256ull * 1024 * 1024, 4000};

// The record, in the working folder, of the files the server had written there in every run
// and their sizes, from which a run learns what the earlier runs left. Its name begins with "."
// as the client's other own files there do, so no file the server sends can take its place.
inline constexpr std::string_view kServerFilesRecord = ".quorland-server-files";

// The record's text: one line a file, its size in bytes, a blank and its path (folders joined
// by "/"), in which "%", control characters and DEL stand as "%" and two hexadecimal digits.
std::string server_files_record(const std::map<std::string, std::uint64_t>& sizes);

// The files a record names, with the sizes it gives. A line that is no size, blank and path
// inside the working folder (an absolute path, an empty part, a part beginning with ".", a bad
// "%" escape) and a last line without its line end are passed over; of two lines of one path
// the later counts.
std::map<std::string, std::uint64_t> read_server_files_record(std::string_view text);

class FileQuota {
public:
    enum class Verdict {
        fits,            // the write keeps the run within both bounds
        refused,         // it would not: nothing is written
        first_refusal,   // refused, and the first refusal of the run (to be told once)
    };

    explicit FileQuota(FileQuotaLimits limits = {}) : limits_(limits) {}

    // Whether `size` bytes may be written to `path`; counts nothing.
    Verdict check(const std::string& path, std::uint64_t size);
    // Counts a file that was written.
    void count(const std::string& path, std::uint64_t size);

    std::size_t files() const { return sizes_.size(); }
    const std::map<std::string, std::uint64_t>& sizes() const { return sizes_; }
    std::uint64_t bytes() const { return bytes_; }

private:
    FileQuotaLimits limits_;
    std::map<std::string, std::uint64_t> sizes_;
    std::uint64_t bytes_ = 0;
    bool refused_ = false;
};

}  // namespace net
