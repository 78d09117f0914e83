// Small POSIX file helpers shared by the client's writers: plain C++.
#pragma once

#include <string>
#include <string_view>

namespace core {

// Writes all of `data` to the open descriptor, going on after interruptions. Returns 0 or the
// errno of the failure.
int write_all(int fd, std::string_view data);

// Appends `data` to the file, creating it when missing. Returns 0 or the errno of the failure.
int append_to_file(const std::string& path, std::string_view data);

// Creates the file with `data` only when it does not exist yet: an existing file is left as it
// is (0 is returned). A failed write leaves no half-written file behind.
int create_file_if_missing(const std::string& path, std::string_view data);

}  // namespace core
