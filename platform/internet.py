"""Plain HTTP(S) GET for web files of the maker's server."""
import urllib.error
import urllib.parse
import urllib.request

__all__ = ["url_get"]

TIMEOUT_S = 10


def url_get(url):
    """The body of `url` as text, or an error text (starting "error: ") when the request fails.

    Only http and https addresses are fetched; an address without a scheme is taken as http.
    Any reply body is given back, whatever its status, as the web server sent it.
    """
    url = str(url)
    if "://" not in url:
        # An address without a scheme is taken as http, as curl takes it.
        url = "http://" + url
    try:
        scheme = urllib.parse.urlsplit(url).scheme.lower()
    except ValueError:
        scheme = ""
    if scheme not in ("http", "https"):
        return "error: unsupported address %s" % url
    try:
        with urllib.request.urlopen(str(url), timeout=TIMEOUT_S) as reply:
            data = reply.read()
            charset = reply.headers.get_content_charset() or "utf-8"
    except urllib.error.HTTPError as e:
        try:
            data = e.read()
            charset = e.headers.get_content_charset() or "utf-8"
        except Exception:
            return "error: HTTP %d" % e.code
    except Exception as e:   # name resolution, refused, time-out, TLS
        return "error: request failed: %s" % (getattr(e, "reason", None) or e)
    try:
        return data.decode(charset, "replace")
    except LookupError:
        return data.decode("utf-8", "replace")
