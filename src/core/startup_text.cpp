#include "core/startup_text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace core {

const char* const kAudioConfigText =
    "[General]\nsources=100000\nslots=100000\n\n[decoder]\nhq-mode=true";

WindowTitles window_titles(std::string_view version, bool developer) {
    const std::string tail = std::string("quorland:-Version ") + std::string(version) +
                             ". By kestrow.";
    if (!developer) return {tail, tail};
    return {"Developer client " + tail, "developer client " + tail};
}

bool usable_gain(double gain) { return std::isfinite(gain) && gain >= 0.0; }

std::string web_address(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string out(base);
    out += path;
    return out;
}

int create_file_if_missing(const std::string& path, std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? 0 : errno;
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
    if (failure != 0) ::unlink(path.c_str());   // no half-written file stays behind
    return failure;
}

}  // namespace core
