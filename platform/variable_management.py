"""The per-user folders, and the text and file utilities offered beside them.

DIRECTORY_APPDATA and DIRECTORY_TEMP are those of user_folders (see there).
"""
import functions as _functions
from functions import *  # noqa: F401,F403  (the text and file utilities travel with the folders)
from user_folders import DIRECTORY_APPDATA, DIRECTORY_TEMP

__all__ = ["DIRECTORY_APPDATA", "DIRECTORY_TEMP"] + list(_functions.__all__)
