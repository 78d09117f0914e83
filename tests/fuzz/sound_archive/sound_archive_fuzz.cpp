// The sound archive reader over hostile bytes. The first byte chooses what the rest is:
//   even: a whole archive file, opened with the fixed key below;
//   odd:  two bytes of index length L (little-endian), L bytes of index, then the files'
//         region. The index is sealed with the fixed key as a writer would seal it, so the
//         index reader sees any content past the authentication.
// Every name the reader then lists is read; damage must come out as archive_error.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "../../../platform/native/al/sound_archive.hpp"

namespace {

const std::string fuzz_key = "fuzz key";

void read_all(const qlal::bytes& blob) {
    try {
        qlal::archive_reader r(
            std::make_unique<std::istringstream>(std::string(blob.begin(), blob.end())), fuzz_key);
        for (const std::string& name : r.names()) {
            if (!qlal::safe_name(name)) __builtin_trap();    // the reader lists safe names only
            try {
                r.read(name);
            } catch (const qlal::archive_error&) {
            }
        }
        r.contains("");
    } catch (const qlal::archive_error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if ((data[0] & 1) == 0) {
        read_all(qlal::bytes(data + 1, data + size));
        return 0;
    }
    if (size < 3) return 0;
    static const qlal::archive_key_bytes key = qlal::archive_key(fuzz_key);
    std::size_t len = std::size_t(data[1]) | (std::size_t(data[2]) << 8);
    if (len > size - 3) len = size - 3;
    qlal::bytes blob = qlal::seal_archive_index(qlal::bytes(data + 3, data + 3 + len), key);
    blob.insert(blob.end(), data + 3 + len, data + size);
    read_all(blob);
    return 0;
}
