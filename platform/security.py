"""Enciphering of files in place (language files and other stored texts).

Layout of an enciphered file:
    MAGIC (4 bytes, starts with 0xFF so the file never reads as UTF-8 text)
    version (1 byte, 1 today)
    nonce (24 random bytes)
    the data sealed with XChaCha20-Poly1305 (libsodium, through _qlcipher): as long as the plain
    data, then 16 bytes of tag; MAGIC and the version byte are its associated data

The cipher key is BLAKE2b of the key text (or key bytes), keyed with a fixed context. The key
text is a long configured secret, and language files are read at every start, so a slow
password hash would only cost time. A file whose tag does not open with its key (a wrong key,
a changed byte, a cut file) is refused whole: nothing of it is read as data.

A file that starts with MAGIC counts as enciphered whatever follows, so a damaged or cut one is
refused rather than read as plain text or enciphered a second time. No key is printed, logged or
put in an error.
"""
import os

import _qlcipher

import file_writer

__all__ = ["file_encrypt", "file_decrypt", "encrypt_bytes", "decrypt_bytes", "is_encrypted",
           "DecryptError"]

MAGIC = b"\xffQLE"
VERSION = 1
_HEADER = MAGIC + bytes([VERSION])
_NONCE = _qlcipher.NONCE_BYTES
_TAG = _qlcipher.TAG_BYTES
_KEY = _qlcipher.KEY_BYTES
_CONTEXT = b"quorland enciphered text key v1"


class DecryptError(ValueError):
    """The data is not enciphered in this layout, or not with this key, or is damaged."""


def _key_bytes(key):
    if isinstance(key, str):
        return key.encode("utf-8")
    return bytes(key)


def _cipher_key(key):
    return _qlcipher.blake2b(_key_bytes(key), _KEY, _CONTEXT)


def is_encrypted(data):
    """True when `data` carries the header of an enciphered file (damaged or not)."""
    return bytes(data[:len(MAGIC)]) == MAGIC


def encrypt_bytes(data, key):
    nonce = os.urandom(_NONCE)
    return _HEADER + nonce + _qlcipher.seal(bytes(data), _HEADER, nonce, _cipher_key(key))


def decrypt_bytes(data, key):
    data = bytes(data)
    if not is_encrypted(data):
        raise DecryptError("not an enciphered file")
    if len(data) < len(_HEADER) + _NONCE + _TAG:
        raise DecryptError("the enciphered file is cut short")
    if data[len(MAGIC)] != VERSION:
        raise DecryptError("the enciphered file's version is unknown")
    nonce = data[len(_HEADER):len(_HEADER) + _NONCE]
    plain = _qlcipher.open(data[len(_HEADER) + _NONCE:], _HEADER, nonce, _cipher_key(key))
    if plain is None:
        raise DecryptError("wrong key or damaged file")
    return plain


def _replace(path, data):
    """Replaces the file whole (temporary file, then rename), keeping its mode."""
    file_writer.replace_keeping_mode(path, data)


def file_encrypt(path, key):
    """Rewrites the file at `path` enciphered with `key` (atomically)."""
    with open(path, "rb") as f:
        data = f.read()
    _replace(path, encrypt_bytes(data, key))


def file_decrypt(path, key):
    """Rewrites an enciphered file as its plain data; raises DecryptError for a wrong key."""
    with open(path, "rb") as f:
        data = f.read()
    _replace(path, decrypt_bytes(data, key))
