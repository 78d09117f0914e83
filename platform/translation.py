"""Machine translation through the configured translation web service.

Request: GET <translation_url>?source=<language>&target=<language>&text=<text>; the body of a
successful reply is the translated text. The request goes through the client's HTTP client (see
internet) with its bounds: `web_timeout_seconds` to reach the service and without a byte
arriving, `translation_max_seconds` (default TOTAL_S) for the whole request, and a body of at
most MAX_BYTES. When the service cannot be reached, answers with an error status, sends more or
takes longer, the text comes back unchanged. Labels of the dialogs (`translate`) are shown as
they are.
"""

import qlconfig

__all__ = ["google_translate", "google_get_translation_languages", "translate", "LANGUAGES"]

TOTAL_S = 20
MAX_BYTES = 256 * 1024       # a translation of one message; far more than any message holds

LANGUAGES = ["auto", "ar", "az", "bg", "bs", "cs", "da", "de", "el", "en", "es", "et", "fa",
             "fi", "fr", "he", "hi", "hr", "hu", "id", "it", "ja", "ka", "kk", "ko", "lt", "lv",
             "mk", "nl", "no", "pl", "pt", "ro", "ru", "sk", "sl", "sq", "sr", "sv", "th", "tr",
             "uk", "ur", "uz", "vi", "zh"]


def google_get_translation_languages():
    """The language texts to offer, in menu order."""
    return list(LANGUAGES)


def google_translate(source, target, text):
    """`text` translated from `source` into `target`; None when no language is selected."""
    if not source or not target:
        return None
    text = "" if text is None else str(text)
    base = qlconfig.get("translation_url", "")
    # The web modules are loaded by the first translation, not by every start.
    import urllib.parse
    import internet
    if not text or not base or urllib.parse.urlsplit(base).scheme not in ("http", "https"):
        return text
    query = urllib.parse.urlencode({"source": source, "target": target, "text": text})
    url = base + ("&" if "?" in base else "?") + query
    try:
        status, body = internet.url_get_reply(url, MAX_BYTES, "translation_max_seconds", TOTAL_S)
    except Exception:
        return text
    if not 200 <= status < 300:
        return text
    return body if body else text


def translate(text):
    return text
