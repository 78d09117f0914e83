/*
 * Judges names by their bytes alone, without asking the file system, from a strict ASCII list to
 * looser rules that admit blanks or subfolders.
 */
#include "protocol/file_names.hpp"

namespace protocol {

bool plain_file_name(std::string_view name) {
    // Dots alone ("." and "..") are steps of a path, never an entry of the folder.
    if (name.find_first_not_of('.') == std::string_view::npos) return false;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!plain) return false;
    }
    return true;
}

std::optional<std::string> language_file_path(std::string_view name) {
    if (!plain_file_name(name)) return std::nullopt;
    std::string path = "lang/";
    path += name;
    path += ".lng";
    return path;
}

bool folder_entry_name(std::string_view name) {
    if (name == "." || name == "..") return false;
    // The length 3 keeps the NUL in the searched set; a view made from the bare literal would end
    // before it.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool relative_file_name(std::string_view name) {
    if (name.empty()) return false;
    if (name.front() == '/') return false;
    // Two dots are refused wherever they stand, so "a..b" fails as well as "../a".
    if (name.find("..") != std::string_view::npos) return false;
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 letters, do not compare as negative and
    // fall below 0x20.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
    }
    return true;
}

bool plain_sound_name(std::string_view name) {
    return name.size() <= kFileNameBytes && relative_file_name(name);
}

}  // namespace protocol
