"""The one configuration file of the client.

Values that must equal the server's, the keys and the server and web addresses are read from
config/quorland.ini beside this folder, then from the file named by the environment value
QL_CONFIG, whose keys override the defaults. Sections only group the keys for the reader: a key
is looked up by its name alone.
"""
import configparser
import os

__all__ = ["get", "reload", "default_path"]

_values = None


def default_path():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.join(os.path.dirname(here), "config", "quorland.ini")


def _read_into(values, path):
    parser = configparser.ConfigParser(interpolation=None)
    with open(path, encoding="utf-8") as f:
        parser.read_file(f, source=path)
    for section in parser.sections():
        for key, value in parser.items(section):
            values[key] = value
    for key, value in parser.defaults().items():
        values[key] = value


def reload():
    """Reads the files again (tests change QL_CONFIG between cases)."""
    global _values
    values = {}
    _read_into(values, default_path())
    override = os.environ.get("QL_CONFIG")
    if override:
        _read_into(values, override)
    _values = values
    return values


def get(key, default=None):
    """The text configured for `key`, or `default` when no file names it."""
    values = _values if _values is not None else reload()
    return values.get(key.lower(), default)
