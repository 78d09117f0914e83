"""Spoken sizes."""
__all__ = ["convert_size"]

_UNITS = ["bytes", "KB", "MB", "GB", "TB"]


def convert_size(number):
    """"0 bytes", "1 byte", "512 bytes", "1.5 KB", "2.25 MB", ... (1024 per step)."""
    try:
        size = float(number)
    except (TypeError, ValueError):
        size = 0.0
    if size < 1024:
        whole = int(size)
        return "1 byte" if whole == 1 else "%d bytes" % whole
    unit = 0
    while size >= 1024 and unit < len(_UNITS) - 1:
        size /= 1024.0
        unit += 1
    text = ("%.2f" % size).rstrip("0").rstrip(".")
    return "%s %s" % (text, _UNITS[unit])
