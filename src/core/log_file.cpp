#include "core/log_file.hpp"


namespace core {

std::vector<std::string> log_files(const LogFlags& f) {
    std::vector<std::string> out;
    if (f.all) out.emplace_back("logs/alls.txt");
    if (f.chats) out.emplace_back("logs/chats.txt");
    if (f.pm) out.emplace_back("logs/private_messages.txt");
    if (f.notify) out.emplace_back("logs/notifications.txt");
    if (f.dk) out.emplace_back("logs/deaths_and_kills.txt");
    if (f.administration) out.emplace_back("logs/administration.txt");
    return out;
}

std::string format_log_entry(std::string_view text, std::string_view time, std::string_view date) {
    std::string out;
    out.reserve(text.size() + time.size() + date.size() + 6);
    out += text;
    out += " : ";
    out += time;
    out += ' ';
    out += date;
    out += ".\n";
    return out;
}

}  // namespace core
