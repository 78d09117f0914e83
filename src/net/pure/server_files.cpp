#include "net/pure/server_files.hpp"

#include <algorithm>
#include <array>

namespace net {

namespace {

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
    if (is_separator(path.front()) || is_separator(path.back())) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t from = 0;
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
    const std::string first = lower(parts.front());
    if (one_of(kOwnFolders, first)) return std::nullopt;
    if (parts.size() == 1 && first == kSoundFolder) return std::nullopt;
    return parts;
}

FileQuota::Verdict FileQuota::check(const std::string& path, std::uint64_t size) {
    const auto it = sizes_.find(path);
    const bool known = it != sizes_.end();
    const std::uint64_t others = bytes_ - (known ? it->second : 0);
    const bool fits_files = known || sizes_.size() < limits_.files;
    const bool fits_bytes = size <= limits_.bytes && others <= limits_.bytes - size;
    if (fits_files && fits_bytes) return Verdict::fits;
    if (refused_) return Verdict::refused;
    refused_ = true;
    return Verdict::first_refusal;
}

void FileQuota::count(const std::string& path, std::uint64_t size) {
    std::uint64_t& slot = sizes_[path];
    bytes_ = bytes_ - slot + size;
    slot = size;
}

}  // namespace net
