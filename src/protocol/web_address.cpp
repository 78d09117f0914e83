#include "protocol/web_address.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace protocol {

namespace {

struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextFree {
    void operator()(char* s) const { curl_free(s); }
};

// The scheme and the two slashes, then the host's first character: libcurl also reads
// "http:/x" and "http:///x" as an address with the host "x", which no server means.
bool starts_with_authority(std::string_view a) {
    const std::size_t colon = a.find("://");
    if (colon == std::string_view::npos || a.find_first_of(":/?#") != colon) return false;
    const std::size_t host = colon + 3;
    if (host >= a.size()) return false;
    const char c = a[host];
    return c != '/' && c != '?' && c != '#';
}

}  // namespace

bool is_web_address(std::string_view address) {
    for (char ch : address) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x21 || u == 0x7f) return false;   // no blank, control character or NUL
    }
    if (!starts_with_authority(address)) return false;
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url) return false;
    const std::string text(address);
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
    char* raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return false;
    const std::unique_ptr<char, TextFree> scheme(raw);
    const std::string_view s(scheme.get());
    if (s != "http" && s != "https") return false;
    raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return false;
    const std::unique_ptr<char, TextFree> host(raw);
    return host && host.get()[0] != '\0';
}

}  // namespace protocol
