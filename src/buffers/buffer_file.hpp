// The saved copy of the message buffers, "buffers.dat", as plain data.
//
// The file is JSON text that names its format and version and holds the buffers in list order,
// each with its ten fields. Every value keeps its kind: a flag that was a truth value comes back
// a truth value, one that was a whole number comes back that number.
//
//     {"format":"quorland buffers","version":1,"buffers":[
//       {"interrupt":false,"active":1,"pos":0,"name":"all","items":[],"ids":[],
//        "owners":[],"soundname":"","hidden":false,"speak":true}, ...]}
//
// Reading is strict: anything that is not exactly such a list (a missing, extra or mistyped
// field, lists of different lengths, a review position outside the messages, no buffer at all)
// counts as a damaged file and gives no list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace buffers {

// A flag as the client holds it: a truth value, or a whole number where 0 and 1 are stored.
using Flag = std::variant<bool, std::int64_t>;

struct SavedBuffer {
    Flag interrupt = false;
    Flag active = std::int64_t{1};
    std::int64_t pos = 0;
    std::string name;
    std::vector<std::string> items;
    std::vector<std::int64_t> ids;
    std::vector<std::string> owners;
    std::string soundname;
    Flag hidden = false;
    Flag speak = true;

    bool operator==(const SavedBuffer&) const = default;
};

// True when the three message lists have one length and `pos` names one of the messages (or is
// 0 for a buffer without messages).
bool consistent(const SavedBuffer& b);

// The file's bytes for a list. Texts must be UTF-8; a text that is not gives no bytes. An empty
// list is encoded as it is (reading it back gives no list, so the standard buffers stay).
std::optional<std::string> encode_buffers(const std::vector<SavedBuffer>& list);

// The list held by the file's bytes, or nothing when they do not hold a valid list.
std::optional<std::vector<SavedBuffer>> decode_buffers(std::string_view bytes);

}  // namespace buffers
