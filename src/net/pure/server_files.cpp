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

// The client's own files, by name.
constexpr std::array<std::string_view, 5> kOwnFiles = {"sounds.dat", "buffers.dat",
                                                       "settings.dat", "settings.dat.key",
                                                       "quorland.ini"};

bool refused_name(std::string_view name) {
    const std::string n = lower(name);
    if (n.rfind(".quorland-tmp-", 0) == 0) return true;
    if (ends_with(n, ".lng")) return true;
    if (n.find(".so.") != std::string::npos) return true;
    for (std::string_view e : kCodeEndings) {
        if (ends_with(n, e)) return true;
    }
    return std::find(kOwnFiles.begin(), kOwnFiles.end(), n) != kOwnFiles.end();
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
    // A last part "." names the folder it stands in, not a file.
    if (path == "." || ends_with(path, "/.") || ends_with(path, "\\.")) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t to = from;
        while (to < path.size() && !is_separator(path[to])) ++to;
        const std::string_view part = path.substr(from, to - from);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        from = to + 1;
    }
    if (parts.empty() || refused_name(parts.back())) return std::nullopt;
    if (parts.size() > 1 && lower(parts.front()) == "lang") return std::nullopt;
    return parts;
}

}  // namespace net
