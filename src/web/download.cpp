#include "web/download.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace web {

namespace {

struct Sink {
    int fd = -1;
    curl_off_t written = 0;
    bool failed = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t total = size * count;
    size_t done = 0;
    while (done < total) {
        const ssize_t n = ::write(sink->fd, data + done, total - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            sink->failed = true;
            return 0;   // makes libcurl stop the transfer with a write error
        }
        done += static_cast<size_t>(n);
    }
    sink->written += static_cast<curl_off_t>(total);
    return total;
}

// Mode for the finished file: that of the file it replaces, else rw for the user and readable
// for others.
mode_t final_mode(const std::string& disk) {
    struct stat st {};
    if (::stat(disk.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    return 0644;
}

bool transfer(const std::string& url, Sink& sink, const Limits& limits) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    set_common_options(curl, url, limits);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK && !sink.failed && status >= 200 && status < 300 && sink.written > 0;
}

}  // namespace

bool download_to_file(const std::string& url, const std::string& disk, const Limits& limits) {
    namespace fs = std::filesystem;
    if (disk.empty()) return false;
    fs::path folder = fs::path(disk).parent_path();
    if (folder.empty()) folder = ".";
    std::string tmp = (folder / ".download-XXXXXX").string();
    Sink sink;
    sink.fd = ::mkstemp(tmp.data());
    if (sink.fd < 0) return false;
    bool ok = transfer(url, sink, limits);
    if (ok) ok = ::fchmod(sink.fd, final_mode(disk)) == 0 && ::fsync(sink.fd) == 0;
    ok = (::close(sink.fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), disk.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

}  // namespace web
