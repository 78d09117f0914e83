// The client's one HTTP client, with libcurl: every web request of the client and of its
// companion layer goes through here, so that all of them get the same protocol rules,
// certificate checks and time-outs. Plain C++; touches no Python object, so callers release
// the GIL around a request.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>

namespace web {

struct Limits {
    long connect_seconds = 10;   // to reach the server
    long stall_seconds = 10;     // without a byte arriving
    long total_seconds = 900;    // for the whole transfer
};

// The options every request gets: the address; http and https only, for redirects too;
// redirects followed (at most 10); the server's certificate and host name verified; every
// content encoding libcurl can undo; no signals; the time-outs of `limits`.
void set_common_options(CURL* curl, const std::string& url, const Limits& limits);

struct Reply {
    bool completed = false;    // a whole reply arrived, whatever its status
    long status = 0;           // the HTTP status of the last reply, 0 when none came
    std::string body;          // the body, its content encoding undone
    std::string content_type;  // the Content-Type header, empty when there was none
    std::string error;         // why the request did not complete
};

// One GET of `url` into memory. A body larger than `max_bytes` ends the request as not
// completed. Blocks until the request ends or a limit of `limits` is reached.
Reply get(const std::string& url, const Limits& limits, std::size_t max_bytes);

}  // namespace web
