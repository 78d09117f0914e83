/*
 * Turns a server's "writefile" message into a path and content, decides whether that path may be
 * written, and keeps count of what was written. The steps are separate: file_order splits the
 * message, server_file_parts judges the path, FileQuota::check asks for room before a write and
 * FileQuota::count books it afterwards. server_files_record and read_server_files_record carry the
 * counted sizes through text, sharing one escape rule so that what the first writes for a valid
 * path the second reads back unchanged.
 */
#include "net/pure/server_files.hpp"

#include <algorithm>
#include <array>

namespace net {

namespace {

// Changes ASCII capitals only, whatever the locale; other bytes pass through. The tables below
// must be in lower case, since names are lowered before they are compared.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Endings of files that are code or programs somewhere the client or its system runs.
constexpr std::array<std::string_view, 24> kCodeEndings = {
    ".py",  ".pyc", ".pyo", ".pyd", ".pyw", ".pyz", ".pth", ".so",  ".sh",  ".bash",
    ".zsh", ".exe", ".dll", ".bat", ".cmd", ".com", ".ps1", ".vbs", ".js",  ".msi",
    ".scr", ".jar", ".dylib", ".lnk"};

// Endings of the files that configure and record the client and what runs it: configuration
// ("quorland.ini", "local.ini", "alsoft.ini"), logs ("errors.log", "client.log", the local
// servers' logs beside a client run from the build) and process ids (the local servers').
constexpr std::array<std::string_view, 3> kRunEndings = {".ini", ".log", ".pid"};

// The client's own files, by name.
constexpr std::array<std::string_view, 9> kOwnFiles = {
    "sounds.dat",      "buffers.dat", "settings.dat", "settings.dat.key", "quorland.jkm",
    "musicvolume.txt", "read_me.txt", "motdhash.dat", "working.txt"};

// The client's own folders in its working folder: nothing goes into them or in their place.
constexpr std::array<std::string_view, 3> kOwnFolders = {"lang", "logs", "gunluk"};

// The sound folder takes new files; no file may take its place.
constexpr std::string_view kSoundFolder = "sounds";

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool refused_name(std::string_view name) {
    const std::string n = lower(name);
    if (ends_with(n, ".lng")) return true;
    // A versioned library such as "libx.so.1" ends in its number, so the endings below would not
    // catch it.
    if (n.find(".so.") != std::string::npos) return true;
    for (std::string_view e : kCodeEndings) {
        if (ends_with(n, e)) return true;
    }
    for (std::string_view e : kRunEndings) {
        if (ends_with(n, e)) return true;
    }
    return one_of(kOwnFiles, n);
}

}  // namespace

// Both views point into `message`, which must outlive the result. "writefile a.txt hi there" gives
// "a.txt" and "hi there"; a second blank right after the word makes the path empty and gives no
// value.
std::optional<FileOrder> file_order(std::string_view message) {
    constexpr std::string_view word = "writefile ";
    if (message.substr(0, word.size()) != word) return std::nullopt;
    const std::string_view rest = message.substr(word.size());
    const auto blank = rest.find(' ');
    const std::string_view path = rest.substr(0, blank);
    if (path.empty()) return std::nullopt;
    if (blank == std::string_view::npos) return FileOrder{path, {}};
    return FileOrder{path, rest.substr(blank + 1)};
}

std::optional<std::vector<std::string>> server_file_parts(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos ||
        path.find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
    // The emptiness test above is what makes front() and back() valid here.
    if (is_separator(path.front()) || is_separator(path.back())) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t from = 0;
    // Each round takes one part, and `from` ends at size + 1, which stops the loop. "maps//a.txt"
    // yields "maps", an empty part that is dropped, and "a.txt".
    while (from <= path.size()) {
        std::size_t to = from;
        while (to < path.size() && !is_separator(path[to])) ++to;
        const std::string_view part = path.substr(from, to - from);
        // ".", "..", a hidden file or folder, and the client's temporary files.
        if (!part.empty() && part.front() == '.') return std::nullopt;
        if (!part.empty()) parts.emplace_back(part);
        from = to + 1;
    }
    if (parts.empty() || refused_name(parts.back())) return std::nullopt;
    // Lowered for the comparison; the returned parts keep their capitals. Only the first part is
    // compared, so "lang" and "Lang/x.txt" are refused while "maps/lang/x.txt" passes this test.
    const std::string first = lower(parts.front());
    if (one_of(kOwnFolders, first)) return std::nullopt;
    if (parts.size() == 1 && first == kSoundFolder) return std::nullopt;
    return parts;
}

// Changes nothing but `refused_`, which stays set once a write was refused, so first_refusal comes
// once per object.
FileQuota::Verdict FileQuota::check(const std::string& path, std::uint64_t size) {
    const auto it = sizes_.find(path);
    const bool known = it != sizes_.end();
    // A rewrite gives back its old size first: with 60 MiB counted, 10 of them for this path, the
    // others hold 50, and a new size of 14 just fits a bound of 64.
    const std::uint64_t others = bytes_ - (known ? it->second : 0);
    const bool fits_files = known || sizes_.size() < limits_.files;
    // The first test keeps the subtraction from wrapping below zero, and comparing with the
    // difference avoids a sum that could overflow.
    const bool fits_bytes = size <= limits_.bytes && others <= limits_.bytes - size;
    if (fits_files && fits_bytes) return Verdict::fits;
    if (refused_) return Verdict::refused;
    refused_ = true;
    return Verdict::first_refusal;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Writer and reader both use this. Escaping the line feed keeps a path on one line, and escaping
// "%" keeps a literal one from being read as an escape.
bool escaped_in_record(unsigned char c) { return c < 0x20 || c == 0x7f || c == '%'; }

// A path as the writers name a server's file: relative, its parts joined by single "/", none
// empty or beginning with ".", no NUL byte.
bool recorded_path(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = path.find('/', from);
        // For the last part `slash` is npos and substr stops at the end of the path. "a/" leaves
        // an empty last part and is refused.
        const std::string_view part = path.substr(from, slash - from);
        if (part.empty() || part.front() == '.') return false;
        if (slash == std::string_view::npos) return true;
        from = slash + 1;
    }
}

std::optional<std::uint64_t> record_size(std::string_view digits) {
    if (digits.empty() || digits.size() > 20) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so `n` cannot wrap: 18446744073709551615 is accepted, and the
        // same number ending in 6 is refused.
        if (n > (~0ull - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

std::optional<std::string> record_path(std::string_view text) {
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            // What the record writes escaped never stands in it as it is.
            if (escaped_in_record(static_cast<unsigned char>(text[i]))) return std::nullopt;
            path += text[i];
            continue;
        }
        // Both digits must be there: "%4" at the end of the text is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_digit(text[i + 1]);
        const int lo = hex_digit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Checked after decoding, so an escaped "." or NUL byte is judged like a plain one.
    if (!recorded_path(path)) return std::nullopt;
    return path;
}

}  // namespace

std::string server_files_record(const std::map<std::string, std::uint64_t>& sizes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const auto& [path, size] : sizes) {
        out += std::to_string(size);
        out += ' ';
        for (char c : path) {
            // Unsigned, so that a byte of 0x80 or more gives a table index from 0 to 15 and is not
            // taken for a control character.
            const auto u = static_cast<unsigned char>(c);
            if (escaped_in_record(u)) {
                out += '%';
                out += kHex[u >> 4];
                out += kHex[u & 15];
            } else {
                out += c;
            }
        }
        out += '\n';
    }
    return out;
}

std::map<std::string, std::uint64_t> read_server_files_record(std::string_view text) {
    std::map<std::string, std::uint64_t> sizes;
    std::size_t from = 0;
    // Whole lines only.
    for (std::size_t end; (end = text.find('\n', from)) != std::string_view::npos; from = end + 1) {
        const std::string_view line = text.substr(from, end - from);
        // Splits at the first blank, so a path may hold blanks itself: "12 my file.txt" is 12
        // bytes for "my file.txt".
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) continue;
        const auto size = record_size(line.substr(0, blank));
        const auto path = record_path(line.substr(blank + 1));
        if (size && path) sizes[*path] = *size;
    }
    return sizes;
}

// Keeps `bytes_` equal to the sum of `sizes_`. A new path starts at 0, so one formula serves both
// cases: a file going from 10 to 4 bytes takes a total of 30 to 24. No limit is tested here.
void FileQuota::count(const std::string& path, std::uint64_t size) {
    std::uint64_t& slot = sizes_[path];
    bytes_ = bytes_ - slot + size;
    slot = size;
}

}  // namespace net
