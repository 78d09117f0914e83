"""Plain HTTP(S) GET for web files of the maker's server.

The requests go through the client's own HTTP client (the native helper _qlweb, libcurl), so
they verify certificates and give up after the configured time-outs like every other web
request of the client: `web_timeout_seconds` to reach the server and without a byte arriving,
`web_request_max_seconds` for the whole request. A reply body is held in memory whole, up to
MAX_BYTES; a larger one fails the request.
"""

import _qlweb
import qlconfig

__all__ = ["url_get"]

TIMEOUT_S = 10
TOTAL_S = 60
MAX_BYTES = 8 * 1024 * 1024


def _seconds(key, fallback):
    try:
        n = int(str(qlconfig.get(key, fallback)).strip())
    except ValueError:
        return fallback
    return n if n > 0 else fallback


def _charset(content_type):
    """The charset a Content-Type header names, as the email package reads it (lower case),
    "utf-8" when it names none. A plain `charset=token` is read here; a header with quotes,
    escapes or extended parameters is left to the email package, loaded only then."""
    text = content_type.decode("latin-1")
    if not any(c in text for c in "\"\\*'("):
        for param in text.split(";")[1:]:
            name, sep, value = param.partition("=")
            if sep and name.strip().lower() == "charset":
                return value.strip().lower() or "utf-8"
        return "utf-8"
    import email.message
    m = email.message.Message()
    m["content-type"] = text
    return m.get_content_charset() or "utf-8"


def url_get_reply(url, max_bytes=None, total_key="web_request_max_seconds", total_seconds=None):
    """(status, text) for `url`: the HTTP status of the reply and its body as text, or 0 and an
    error text (starting "error: ") when no reply came.

    Only http and https addresses are fetched; an address without a scheme is taken as http.
    A caller with bounds of its own gives the largest body, and the configuration key and the
    default of the whole request's time limit (else MAX_BYTES, and TOTAL_S by default).
    """
    url = str(url)
    if "://" not in url:
        # An address without a scheme is taken as http, as curl takes it.
        url = "http://" + url
    scheme = url.split("://", 1)[0].lower()
    if scheme not in ("http", "https") or "\0" in url:
        return 0, "error: unsupported address %s" % url.replace("\0", "\\0")
    timeout = _seconds("web_timeout_seconds", TIMEOUT_S)
    total = _seconds(total_key, TOTAL_S if total_seconds is None else total_seconds)
    completed, status, data, content_type, error = _qlweb.get(
        url, timeout, timeout, total, MAX_BYTES if max_bytes is None else max_bytes)
    if not completed:       # name resolution, refused, time-out, TLS, too large
        return 0, "error: request failed: %s" % error
    charset = _charset(content_type)
    try:
        return status, data.decode(charset, "replace")
    except LookupError:
        return status, data.decode("utf-8", "replace")


def url_get(url):
    """The body of `url` as text, or an error text (starting "error: ") when the request fails.

    Any reply body is given back, whatever its status, as the web server sent it;
    `url_get_reply` tells the status as well.
    """
    return url_get_reply(url)[1]
