// The file the game server asks the client to write ("writefile <path> <content>").
//
// The path is relative to the client's working folder and must stay inside it: an absolute
// path (a leading "/" or "\"), a drive or stream (":"), a ".." part, a NUL byte, a trailing
// "/" or "\" (a folder, not a file) and an empty name are refused. "\" separates folders as "/"
// does, and "." parts and doubled separators are dropped. Refused as well, whatever folder they
// stand in: code and programs (".py", ".so", ".sh", ".exe" and the like, also a versioned
// ".so.1"), the language files (".lng", and anything in the folder "lang"), the settings
// ("settings.dat" and its key file, "quorland.ini"), the buffers ("buffers.dat"), the sound
// archive ("sounds.dat") and the client's own temporary files. Names are compared without
// regard to capitals. Whether a folder on the way is a link, and whether the target is the
// client's own program, the caller checks on the disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// The path and the content of a "writefile" message: the content is everything after the path
// and its blank, the empty text when the message ends with the path. No value without a path.
struct FileOrder {
    std::string_view path;
    std::string_view content;
};
std::optional<FileOrder> file_order(std::string_view message);

// The parts of `path` (folders, then the file's name) when the server may write that file.
std::optional<std::vector<std::string>> server_file_parts(std::string_view path);

}  // namespace net
