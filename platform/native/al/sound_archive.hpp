// The sound archive "sounds.dat": many small sound files in one enciphered file.
//
// Layout (all numbers little-endian):
//   0   8 bytes  "QLSNDAR1"
//   8  12 bytes  nonce, fresh for every archive
//  20  ...       the stream, enciphered with ChaCha20 (key: SHA-256 of a fixed label and the key
//                text, the nonce above, block counter 0 at stream position 0)
// The stream holds, from position 0:
//   8 bytes  "QLINDEX1"       a wrong key shows here
//   u32      entry count
//   u64      index length in bytes (the entries that follow)
//   entries  u16 name length, the name (UTF-8, "/" between folders), u64 data position in the
//            stream, u64 data length, u32 CRC-32 of the plain data
//   data     the files, one after the other
// A file is read on its own: the cipher allows starting at any stream position.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qlal {

using bytes = std::vector<std::uint8_t>;

std::array<std::uint8_t, 32> sha256(const std::uint8_t* data, std::size_t size);
inline std::array<std::uint8_t, 32> sha256(const std::string& s) {
    return sha256(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size);

// ChaCha20 (the 96-bit nonce variant). apply() enciphers or deciphers `size` bytes in place
// that sit at byte `position` of the stream that starts with block `first_block`.
class chacha20 {
public:
    chacha20(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 12>& nonce,
             std::uint32_t first_block = 0);
    void apply(std::uint8_t* data, std::size_t size, std::uint64_t position) const;
    void block(std::uint32_t counter, std::uint8_t out[64]) const;

private:
    std::array<std::uint32_t, 16> state_{};
};

// True for a name that stays inside the archive: not empty, relative, no "..", no backslash,
// no NUL, no drive letter.
bool safe_name(const std::string& name);

struct archive_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Builds a whole archive in memory. Names must be safe and distinct.
bytes build_archive(const std::vector<std::pair<std::string, bytes>>& files,
                    const std::string& key, const std::array<std::uint8_t, 12>& nonce);

class archive_reader {
public:
    // Reads the index; throws archive_error when the file is no archive, the key is wrong or
    // the index is damaged.
    archive_reader(const std::string& path, const std::string& key);

    bool contains(const std::string& name) const;
    std::vector<std::string> names() const;
    // The plain bytes of one file; throws archive_error when it is missing or damaged.
    bytes read(const std::string& name);

private:
    struct entry {
        std::uint64_t position;
        std::uint64_t size;
        std::uint32_t crc;
    };
    std::map<std::string, entry> entries_;
    std::ifstream file_;
    std::uint64_t stream_size_ = 0;
    std::array<std::uint8_t, 12> nonce_{};
    std::array<std::uint8_t, 32> key_{};
    std::mutex mutex_;
};

// Key used for the cipher: SHA-256 of a label and the key text.
std::array<std::uint8_t, 32> archive_key(const std::string& key);

}  // namespace qlal
