// One web file into one local file, with libcurl.
#pragma once

#include <string>

#include "web/http_client.hpp"

namespace web {

// GETs `url` (http or https only; redirects followed, certificates verified, a content
// encoding undone) into `disk`. The body goes to a temporary file beside `disk`, which replaces
// `disk` only when the transfer ended with a 2xx status and a body of at least one byte; on any
// other outcome an existing `disk` is left as it was and no file is left behind. True when
// `disk` now holds the body. Blocks; touches no Python object, so the caller may release the
// GIL around it.
bool download_to_file(const std::string& url, const std::string& disk, const Limits& limits);

}  // namespace web
