// The chat logs as plain C++: which file each log flag selects, the form of one entry, and the
// append that writes it.
#pragma once

#include "core/file_io.hpp"   // append_to_file

#include <string>
#include <string_view>
#include <vector>

namespace core {

struct LogFlags {
    bool all = false;
    bool chats = false;
    bool pm = false;
    bool notify = false;
    bool dk = false;
    bool administration = false;
};

// The files the set flags select, in the fixed order all, chats, pm, notify, dk,
// administration.
std::vector<std::string> log_files(const LogFlags& flags);

// text + " : " + time + " " + date + ".\n"
std::string format_log_entry(std::string_view text, std::string_view time, std::string_view date);


}  // namespace core
