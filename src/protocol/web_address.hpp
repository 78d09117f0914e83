// Whether an address from outside (a server message, a map line, a stream resolver's answer)
// may be opened as a web address.
#pragma once

#include <string_view>

namespace protocol {

// True for an absolute http or https address (scheme letters in any case) with a host, as
// libcurl's URL parser reads it: "http://host", then an optional port, path, query and
// fragment. Anything else is refused: another scheme ("file:", "ftp:", "screen:"), no scheme,
// a text that could be taken for an option ("--x"), an address without a host ("http://",
// "http:///x", "http:/x"), a port that is no port, and any blank, control character or NUL
// byte anywhere in the text.
bool is_web_address(std::string_view address);

}  // namespace protocol
