#include "core/log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

int append_to_file(const std::string& path, std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int failure = 0;
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && failure == 0) failure = errno;
    return failure;
}

}  // namespace core
