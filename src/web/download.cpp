#include "web/download.hpp"

#include <curl/curl.h>
#include <sys/stat.h>

#include "core/file_io.hpp"

namespace web {

namespace {

struct Sink {
    core::AtomicFile* file = nullptr;
    curl_off_t written = 0;
    bool failed = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t total = size * count;
    if (sink->file->write(std::string_view(data, total)) != 0) {
        sink->failed = true;
        return 0;   // makes libcurl stop the transfer with a write error
    }
    sink->written += static_cast<curl_off_t>(total);
    return total;
}

// Mode for the finished file: that of the file it replaces, else rw for the user and readable
// for others.
mode_t final_mode(const std::string& disk) {
    struct stat st {};
    if (::lstat(disk.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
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
    if (disk.empty()) return false;
    core::AtomicFile file;
    if (file.open(disk, final_mode(disk)) != 0) return false;
    Sink sink;
    sink.file = &file;
    if (!transfer(url, sink, limits)) return false;   // the temporary file goes with `file`
    return file.commit() == 0;
}

}  // namespace web
