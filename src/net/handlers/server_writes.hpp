// The files the game server has the client write ("writefile" and the language files) share
// two bounds (net/pure/server_files.hpp): one for the run of the client (1,000 files and 64 MB)
// and one over all the runs in the working folder (4,000 files and 256 MB), for which the
// record `.quorland-server-files` there names every file the server had written, with its size.
// The first write of a run reads the record and counts the files it names as they are on the
// disk (one deleted since counts no more); before each file is written the record is written
// again, whole and atomically, with the file at its new size, so that a kill between the two
// leaves no file off it. A write that would go past a bound, or whose record cannot be read or
// written, is refused, and the first refusal of each bound in a run is noted once in the
// client's log.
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

// Writes `data` to `path` (relative to the working folder, folders joined by "/") whole and
// atomically with `mode`, within both bounds. 0 when written; the errno of a failure; -1 when
// a bound refused it.
int write_server_file(const std::string& path, std::string_view data, mode_t mode);

}  // namespace net
