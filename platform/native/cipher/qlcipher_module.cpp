// The libsodium calls of the companion module `security`: the AEAD XChaCha20-Poly1305 (IETF)
// that seals an enciphered file, and the keyed BLAKE2b that makes its key.
#include <pybind11/pybind11.h>
#include <sodium.h>

#include <string>

namespace py = pybind11;

namespace {

std::string bytes_of(const py::bytes& b) { return std::string(b); }

// The pointer is borrowed from `s`, so the string must outlive the call it is passed to and stay
// unchanged meanwhile.
const unsigned char* u(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// libsodium takes the nonce and the key as bare pointers without a length, so a short one would be
// read past its end. Every such argument has to pass through here first.
void need(const std::string& s, size_t size, const char* what) {
    if (s.size() != size) throw py::value_error(std::string(what) + " has the wrong length");
}

// The texts of one sealing or opening, the nonce and the key checked for their lengths.
struct SealArgs {
    std::string text, ad, nonce, key;
    SealArgs(const py::bytes& t, const py::bytes& a, const py::bytes& n, const py::bytes& k)
        : text(bytes_of(t)), ad(bytes_of(a)), nonce(bytes_of(n)), key(bytes_of(k)) {
        need(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, "the nonce");
        need(key, crypto_aead_xchacha20poly1305_ietf_KEYBYTES, "the key");
    }
};

// The nonce comes from the caller and is not part of the result, so the caller has to keep it for
// opening. Using one nonce twice under the same key would break the cipher's secrecy.
py::bytes seal(const py::bytes& message, const py::bytes& ad, const py::bytes& nonce,
               const py::bytes& key) {
    const SealArgs s(message, ad, nonce, key);
    const std::string &m = s.text, &a = s.ad, &n = s.nonce, &k = s.key;
    // Room for the tag behind the text: a 10-byte message gives 26 bytes.
    std::string out(m.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long size = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(out.data()),
                                               &size, u(m), m.size(), u(a), a.size(), nullptr,
                                               u(n), u(k));
    out.resize(static_cast<size_t>(size));
    return py::bytes(out);
}

// None when the tag does not open (a wrong key, a changed byte, a cut text).
py::object open_sealed(const py::bytes& sealed, const py::bytes& ad, const py::bytes& nonce,
                       const py::bytes& key) {
    const SealArgs s(sealed, ad, nonce, key);
    const std::string &c = s.text, &a = s.ad, &n = s.nonce, &k = s.key;
    // Without this check the subtraction below would wrap around for a text shorter than the tag,
    // such as 5 - 16, and ask for a huge buffer.
    if (c.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES) return py::none();
    std::string out(c.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long size = 0;
    // `ad` must be the same bytes as at sealing, since the tag covers them too.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()),
                                                   &size, nullptr, u(c), c.size(), u(a),
                                                   a.size(), u(n), u(k)) != 0) {
        sodium_memzero(out.data(), out.size());
        // An empty message that opens gives empty bytes, which are false in Python as well, so
        // callers have to compare with None.
        return py::none();
    }
    out.resize(static_cast<size_t>(size));
    return py::bytes(out);
}

py::bytes keyed_blake2b(const py::bytes& data, size_t digest_size, const py::bytes& key) {
    const std::string d = bytes_of(data), k = bytes_of(key);
    // libsodium's bounds are 16 to 64 bytes.
    if (digest_size < crypto_generichash_BYTES_MIN || digest_size > crypto_generichash_BYTES_MAX) {
        throw py::value_error("the digest size is out of range");
    }
    if (k.size() > crypto_generichash_KEYBYTES_MAX) throw py::value_error("the key is too long");
    std::string out(digest_size, '\0');
    // An empty key is allowed and gives the plain, unkeyed hash.
    crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), digest_size, u(d), d.size(),
                       k.empty() ? nullptr : u(k), k.size());
    return py::bytes(out);
}

}  // namespace

PYBIND11_MODULE(_qlcipher, m) {
    // Has to come before any other libsodium call. It returns 1 when the library is already
    // initialised, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    m.attr("NONCE_BYTES") = static_cast<int>(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    m.attr("TAG_BYTES") = static_cast<int>(crypto_aead_xchacha20poly1305_ietf_ABYTES);
    m.attr("KEY_BYTES") = static_cast<int>(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    m.def("seal", &seal, py::arg("message"), py::arg("ad"), py::arg("nonce"), py::arg("key"),
          "XChaCha20-Poly1305 (IETF): the sealed message, its tag last");
    m.def("open", &open_sealed, py::arg("sealed"), py::arg("ad"), py::arg("nonce"),
          py::arg("key"), "The message, or None when the tag does not open");
    m.def("blake2b", &keyed_blake2b, py::arg("data"), py::arg("digest_size"), py::arg("key"),
          "Keyed BLAKE2b");
}
