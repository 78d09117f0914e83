/*
 * Runs one HTTP GET with libcurl and returns the whole answer in memory. get() makes a handle for
 * the request, sets the shared options and has libcurl pass each arriving piece to take_body,
 * which gathers them under a size cap. The outcome, good or bad, is reported in a Reply.
 */
#include "web/http_client.hpp"

namespace web {

namespace {

struct Collect {
    std::string* body;
    std::size_t max_bytes;
    bool too_large = false;
};

size_t take_body(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<Collect*>(user);
    const size_t total = size * count;
    // The cap is tested before the piece is added and counts decoded bytes: with max_bytes 10 and
    // 8 held, a piece of 2 fits and one of 3 ends the transfer.
    if (c->body->size() + total > c->max_bytes) {
        c->too_large = true;
        return 0;   // makes libcurl stop the transfer with a write error
    }
    c->body->append(data, total);
    return total;
}

}  // namespace

void set_common_options(CURL* curl, const std::string& url, const Limits& limits) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");   // every encoding libcurl can undo
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connect_seconds);
    // Works with the next option: a transfer that stays under 1 byte per second for stall_seconds
    // is ended.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.total_seconds);
}

Reply get(const std::string& url, const Limits& limits, std::size_t max_bytes) {
    Reply reply;
    CURL* curl = curl_easy_init();
    if (!curl) {
        reply.error = "the HTTP client could not be set up";
        return reply;
    }
    char message[CURL_ERROR_SIZE] = {0};
    Collect collect{&reply.body, max_bytes};
    set_common_options(curl, url, limits);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &take_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collect);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    char* type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
        // The pointer belongs to the handle, so the text is copied before the cleanup.
        reply.content_type = type;
    }
    curl_easy_cleanup(curl);
    // A 404 still counts as completed, so callers must look at the status too.
    reply.completed = rc == CURLE_OK;
    if (!reply.completed) {
        if (collect.too_large) {
            reply.error = "the reply is larger than " + std::to_string(max_bytes) + " bytes";
        } else {
            reply.error = message[0] ? message : curl_easy_strerror(rc);
        }
        // A partial body never reaches the caller.
        reply.body.clear();
        reply.body.shrink_to_fit();
    }
    return reply;
}

}  // namespace web
