#include "protocol/file_names.hpp"

namespace protocol {

bool plain_file_name(std::string_view name) {
    if (name.empty()) return false;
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

}  // namespace protocol
