// The sound archive "sounds.dat": many small sound files in one enciphered file.
//
// Every part is sealed with XChaCha20-Poly1305 (libsodium), so a wrong key, a changed byte or a
// cut file is refused instead of being read as sound data. Layout (numbers little-endian):
//   0   4 bytes  "QLSA"
//   4   u8       version (1)
//   5  24 bytes  nonce of the index, fresh for every archive
//  29   u32      length of the sealed index (its plain length + 16 bytes of tag)
//  33   ...      the sealed index; its associated data is the 33 bytes above
//  ...           the sealed files, in index order, back to back: each is its plain length + 16
//                bytes long. The file ends where the last one ends.
// The index, once open:
//   u32      entry count
//   entries  u16 name length, the name (UTF-8, "/" between folders), u64 plain length,
//            24 bytes: the nonce of this file
// A file is sealed on its own with its own nonce and its name as associated data, so one
// sound is read and checked without touching the rest, and no sealed file can stand in for
// another. Where each file starts follows from the lengths before it.
//
// The cipher key is BLAKE2b (crypto_generichash) of the configured key text, keyed with a
// fixed context: the key text is a long configured secret, not a password a player picks, and
// the archive is opened at start-up and again whenever the key or file changes, where a
// deliberately slow derivation would only cost time. tools/pack_sounds derives the same key
// in Python.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qlal {

using bytes = std::vector<std::uint8_t>;

constexpr std::size_t archive_nonce_size = 24;
constexpr std::size_t archive_tag_size = 16;
constexpr std::size_t archive_header_size = 33;
constexpr std::uint8_t archive_version = 1;
// Bounds on what an index may claim, whatever its length field says.
constexpr std::uint32_t archive_max_entries = 1000000;
constexpr std::uint32_t archive_max_index = 64u << 20;

// True for a name that stays inside the archive: not empty, relative, no "..", no backslash,
// no NUL, no drive letter.
bool safe_name(const std::string& name);

struct archive_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using archive_key_bytes = std::array<std::uint8_t, 32>;

// The cipher key drawn from the configured key text.
archive_key_bytes archive_key(const std::string& key);

using archive_nonce = std::array<std::uint8_t, archive_nonce_size>;

// Builds a whole archive in memory with fresh random nonces. Names must be safe and distinct.
bytes build_archive(const std::vector<std::pair<std::string, bytes>>& files,
                    const std::string& key);

// The pieces build_archive puts together, for tools and tests that shape an index themselves:
// the header and the sealed index (plain bytes `index`, a fresh nonce), and one sealed file.
bytes seal_archive_index(const bytes& index, const archive_key_bytes& key);
bytes seal_archive_file(const std::string& name, const bytes& data, const archive_nonce& nonce,
                        const archive_key_bytes& key);

class archive_reader {
public:
    // Reads and checks the index; throws archive_error when the file is no archive, the key is
    // wrong, or the index or the file's length is damaged.
    archive_reader(const std::string& path, const std::string& key);
    // The same over any seekable stream (an archive held in memory).
    archive_reader(std::unique_ptr<std::istream> in, const std::string& key);
    ~archive_reader();
    archive_reader(const archive_reader&) = delete;
    archive_reader& operator=(const archive_reader&) = delete;

    bool contains(const std::string& name) const;
    std::vector<std::string> names() const;
    // The plain bytes of one file; throws archive_error when it is missing or damaged.
    // Safe to call from several threads at once.
    bytes read(const std::string& name);

private:
    struct entry {
        std::uint64_t position;   // of the sealed file, from the start of the archive
        std::uint64_t size;       // plain length
        archive_nonce nonce;
    };
    void open(const std::string& key);

    std::map<std::string, entry> entries_;
    std::unique_ptr<std::istream> in_;
    archive_key_bytes key_{};
    std::mutex mutex_;
};

}  // namespace qlal
