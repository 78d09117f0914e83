// The persisted settings: every key exactly as the settings store holds it, the field of `g`
// it fills, and how its value is read back.
//
// Two lists share most of their rows but not their order: the reader restores in one order,
// the writer stores in another. They differ in one key each way: "g.bufferlogging" is read but
// never written, "g.preloading" is written but never read. Keys are fixed texts and are never
// made from a field name while the program runs: ten of them carry no "g." prefix.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace login {

// How a stored value comes back from the store.
enum class Kind {
    text,      // read(key)
    number,    // readn(key)
    decimal,   // readf(key)
    as_held,   // written as the field holds it and never read back
};

struct Setting {
    const char* key;     // the store's key, exact and case-sensitive
    const char* field;   // the attribute of g
    Kind kind;
};

inline constexpr std::size_t kSettingCount = 76;

// What readprefs restores, in the order it restores it.
std::span<const Setting, kSettingCount> read_settings();

// What writeprefs stores, in the order it stores it.
std::span<const Setting, kSettingCount> written_settings();

// The store operation that gives a value of `kind` back ("read", "readn", "readf"); empty for
// a key that is never read back.
std::string_view reader_for(Kind kind);

// The row of `key` in a list, or nullptr.
const Setting* find_setting(std::span<const Setting, kSettingCount> list, std::string_view key);

// The server port. A stored port that is not a whole number from 1 to 65535 (a fraction, a
// text, infinity, a negative or too large number) is no port: the reader gives the default
// port instead, the port configured as "server_port" (32150 when that is no port either).
inline constexpr std::string_view kPortKey = "g.netport";
inline constexpr long long kFallbackPort = 32150;
constexpr bool usable_port(long long port) { return port >= 1 && port <= 65535; }
long long default_port(std::string_view configured);

}  // namespace login
