/*
 * Turns a list of saved buffers into compact JSON text and back. encode_buffers writes each buffer
 * as an object and puts the array beside a format name and a version. decode_buffers checks that
 * frame first, then passes the elements to read_buffer, which checks kinds and the name before
 * consistent compares the lists. One refused element refuses the whole list, so a caller gets all
 * buffers or none. Encoding does not call consistent: a list that breaks its rules is written, but
 * does not read back.
 */
#include "buffers/buffer_file.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>

#include "protocol/file_names.hpp"

namespace buffers {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* kFormat = "quorland buffers";
constexpr std::int64_t kVersion = 1;

// read_buffer compares an object's size with this array and looks up each name in it. A field
// added to encode_buffers has to be added here too, or the files written are refused on reading.
constexpr std::array<const char*, 10> kFields = {"interrupt", "active", "pos",      "name",
                                                 "items",     "ids",    "owners",   "soundname",
                                                 "hidden",    "speak"};

// The alternative held by the variant picks the JSON kind: true is written as true, the number 1
// as 1.
json flag_json(const Flag& f) {
    if (const bool* b = std::get_if<bool>(&f)) return json(*b);
    return json(std::get<std::int64_t>(f));
}

// The parser keeps 5 as unsigned and -5 as signed, hence two branches. 9223372036854775808 is one
// above the signed maximum and gives nothing, as does 1.0, which is a float.
std::optional<std::int64_t> whole(const json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(u);
        }
    }
    return std::nullopt;
}

std::optional<Flag> flag(const json& v) {
    if (v.is_boolean()) return Flag(v.get<bool>());
    if (auto n = whole(v)) return Flag(*n);
    return std::nullopt;
}

// After a failure `out` may hold the elements before the bad one; read_buffer then drops the whole
// record.
bool texts(const json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return false;
    out.reserve(v.size());
    for (const auto& e : v) {
        if (!e.is_string()) return false;
        out.push_back(e.get<std::string>());
    }
    return true;
}

bool wholes(const json& v, std::vector<std::int64_t>& out) {
    if (!v.is_array()) return false;
    out.reserve(v.size());
    for (const auto& e : v) {
        auto n = whole(e);
        if (!n) return false;
        out.push_back(*n);
    }
    return true;
}

std::optional<SavedBuffer> read_buffer(const json& o) {
    if (!o.is_object() || o.size() != kFields.size()) return std::nullopt;
    // operator[] on a const object needs the key to exist, so all names are checked before the
    // first value is read.
    for (const char* f : kFields) {
        if (!o.contains(f)) return std::nullopt;
    }
    SavedBuffer b;
    auto interrupt = flag(o["interrupt"]);
    auto active = flag(o["active"]);
    auto hidden = flag(o["hidden"]);
    auto speak = flag(o["speak"]);
    auto pos = whole(o["pos"]);
    if (!interrupt || !active || !hidden || !speak || !pos) return std::nullopt;
    if (!o["name"].is_string() || !o["soundname"].is_string()) return std::nullopt;
    // The name becomes part of the export's file name: it must stay a plain name in "logs".
    if (!protocol::folder_entry_name(o["name"].get<std::string>())) return std::nullopt;
    b.interrupt = *interrupt;
    b.active = *active;
    b.hidden = *hidden;
    b.speak = *speak;
    b.pos = *pos;
    b.name = o["name"].get<std::string>();
    b.soundname = o["soundname"].get<std::string>();
    if (!texts(o["items"], b.items) || !texts(o["owners"], b.owners) || !wholes(o["ids"], b.ids)) {
        return std::nullopt;
    }
    if (!consistent(b)) return std::nullopt;
    return b;
}

}  // namespace

bool consistent(const SavedBuffer& b) {
    const auto n = b.items.size();
    if (b.ids.size() != n || b.owners.size() != n) return false;
    // With three messages pos 2 passes and 3 fails; the sign is tested before the cast to
    // unsigned.
    if (n == 0) return b.pos == 0;
    return b.pos >= 0 && static_cast<std::uint64_t>(b.pos) < n;
}

std::optional<std::string> encode_buffers(const std::vector<SavedBuffer>& list) {
    json all = json::array();
    for (const auto& b : list) {
        json o = json::object();
        o["interrupt"] = flag_json(b.interrupt);
        o["active"] = flag_json(b.active);
        o["pos"] = b.pos;
        o["name"] = b.name;
        o["items"] = b.items;
        o["ids"] = b.ids;
        o["owners"] = b.owners;
        o["soundname"] = b.soundname;
        o["hidden"] = flag_json(b.hidden);
        o["speak"] = flag_json(b.speak);
        all.push_back(std::move(o));
    }
    json file = json::object();
    file["format"] = kFormat;
    file["version"] = kVersion;
    file["buffers"] = std::move(all);
    try {
        // The strict handler throws on bytes that are not UTF-8 instead of replacing them, so a
        // text is never written altered.
        return file.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return std::nullopt;   // a text that is not UTF-8
    }
}

std::optional<std::vector<SavedBuffer>> decode_buffers(std::string_view bytes) {
    // Bytes that are not JSON give a discarded value here rather than an exception, so broken
    // syntax and wrong content both end in nullopt.
    json file = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (file.is_discarded() || !file.is_object() || file.size() != 3) return std::nullopt;
    if (!file.contains("format") || !file.contains("version") || !file.contains("buffers")) {
        return std::nullopt;
    }
    if (file["format"] != kFormat) return std::nullopt;
    auto version = whole(file["version"]);
    if (!version || *version != kVersion || file["version"].is_boolean()) return std::nullopt;
    const json& all = file["buffers"];
    if (!all.is_array() || all.empty()) return std::nullopt;
    std::vector<SavedBuffer> list;
    list.reserve(all.size());
    for (const auto& o : all) {
        auto b = read_buffer(o);
        if (!b) return std::nullopt;
        list.push_back(std::move(*b));
    }
    return list;
}

}  // namespace buffers
