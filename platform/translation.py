"""Machine translation through the configured translation web service.

Request: GET <translation_url>?source=<language>&target=<language>&text=<text>; the reply body
is the translated text. When the service cannot be reached or answers with an error, the text
comes back unchanged. Labels of the dialogs (`translate`) are shown as they are.
"""

import qlconfig

__all__ = ["google_translate", "google_get_translation_languages", "translate", "LANGUAGES"]

TIMEOUT_S = 10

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
    import urllib.error
    import urllib.parse
    import urllib.request
    if not text or not base or urllib.parse.urlsplit(base).scheme not in ("http", "https"):
        return text
    query = urllib.parse.urlencode({"source": source, "target": target, "text": text})
    url = base + ("&" if "?" in base else "?") + query
    try:
        with urllib.request.urlopen(url, timeout=TIMEOUT_S) as reply:
            body = reply.read().decode(reply.headers.get_content_charset() or "utf-8",
                                       "replace")
    except Exception:
        return text
    return body if body else text


def translate(text):
    return text
