"""Resolver of online-video addresses to audio streams (not available on this platform)."""
__all__ = ["new", "NotAvailable"]


class NotAvailable(RuntimeError):
    pass


def new(url, *args, **kwargs):
    raise NotAvailable("not available: video streams cannot be resolved on this platform")
