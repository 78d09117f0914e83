"""Enciphering of files in place (language files and other stored texts).

Layout of an enciphered file:
    MAGIC (8 bytes, starts with 0xFF so the file never reads as UTF-8 text)
    nonce (16 random bytes)
    ciphertext (as long as the plain data)
    tag (32 bytes: HMAC-SHA256 over MAGIC + nonce + ciphertext)

Two sub-keys are drawn from the key text and the nonce with HMAC-SHA256 (one for the stream, one
for the tag). The stream is SHA-256 in counter mode: block i is SHA-256(stream key + i as 8
big-endian bytes), XORed onto the data. A file whose tag does not match its key is refused.
"""
import hashlib
import hmac
import os
import secrets

__all__ = ["file_encrypt", "file_decrypt", "encrypt_bytes", "decrypt_bytes", "is_encrypted",
           "DecryptError"]

MAGIC = b"\xffQLENC1\n"
_NONCE = 16
_TAG = 32


class DecryptError(ValueError):
    """The data is not enciphered in this layout, or not with this key."""


def _key_bytes(key):
    if isinstance(key, str):
        return key.encode("utf-8")
    return bytes(key)


def _subkeys(key, nonce):
    prk = hmac.new(nonce, _key_bytes(key), hashlib.sha256).digest()
    stream = hmac.new(prk, b"stream\x01", hashlib.sha256).digest()
    mac = hmac.new(prk, b"tag\x02", hashlib.sha256).digest()
    return stream, mac


def _keystream_xor(stream_key, data):
    out = bytearray(len(data))
    sha = hashlib.sha256
    for block, pos in enumerate(range(0, len(data), 32)):
        pad = sha(stream_key + block.to_bytes(8, "big")).digest()
        chunk = data[pos:pos + 32]
        out[pos:pos + len(chunk)] = bytes(a ^ b for a, b in zip(chunk, pad))
    return bytes(out)


def is_encrypted(data):
    return len(data) >= len(MAGIC) + _NONCE + _TAG and data.startswith(MAGIC)


def encrypt_bytes(data, key):
    nonce = secrets.token_bytes(_NONCE)
    stream, mac = _subkeys(key, nonce)
    body = MAGIC + nonce + _keystream_xor(stream, bytes(data))
    return body + hmac.new(mac, body, hashlib.sha256).digest()


def decrypt_bytes(data, key):
    if not is_encrypted(data):
        raise DecryptError("not an enciphered file")
    body, tag = data[:-_TAG], data[-_TAG:]
    nonce = body[len(MAGIC):len(MAGIC) + _NONCE]
    stream, mac = _subkeys(key, nonce)
    if not hmac.compare_digest(tag, hmac.new(mac, body, hashlib.sha256).digest()):
        raise DecryptError("wrong key or damaged file")
    return _keystream_xor(stream, body[len(MAGIC) + _NONCE:])


def _replace(path, data):
    """Replaces the file whole (temporary file, then rename), keeping its mode."""
    import functions
    functions._write_atomic(path, data)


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
