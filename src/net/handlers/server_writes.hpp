// The files the game server has the client write ("writefile" and the language files) share
// one bound for the run of the client (net/pure/server_files.hpp: 1,000 files and 64 MB). A
// write that would go past it is refused, and the first refusal of the run is noted once in
// the client's log.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace net {

// Why the file at `path` (relative to the working folder, folders joined by "/") may not be
// written as it stands on the disk: a folder on the way that is missing, a symbolic link or no
// folder, or anything but a regular file at the path itself (a link, a folder, a pipe). No
// value when it may: every folder on the way is a real folder and the file is new or regular.
std::optional<std::string> refused_on_disk(const std::string& path);

// Writes `data` to `path` (relative to the working folder) whole and atomically with `mode`,
// within the run's bound. 0 when written; the errno of a failure; -1 when the bound refused it.
int write_server_file(const std::string& path, std::string_view data, mode_t mode);

}  // namespace net
