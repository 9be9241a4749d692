#pragma once
// Files and folders that only their user may use: the history holds whatever was copied,
// passwords included. With POSIX modes that is 0700 for folders and 0600 for files, whatever the
// umask; the error is the system's.

#include <expected>
#include <filesystem>
#include <system_error>

#include "os/file.h"

namespace os {

// Creates `dir` when it is missing (missing parents the usual way), for its user alone from the
// start. A folder that exists is left as it is; anything else there is an error.
std::expected<void, std::error_code> create_private_dir(const std::filesystem::path& dir);

// Creates an empty file when nothing is at `path`, for its user alone from the start; an existing
// file is made private. A link at `path` is an error: what it names is never created or changed.
std::expected<void, std::error_code> create_private_file(const std::filesystem::path& path);

// Creates a new file at `path`, for its user alone from the start, and opens it for writing
// ("wb"). Anything already at `path`, a link included, is an error, so the bytes written never go
// anywhere but into this new file.
std::expected<File, std::error_code> create_new_private_file(const std::filesystem::path& path);

// Makes the folder or file at `path` its user's alone; nothing happens where nothing is, nor to
// a link (whatever it names stays as it is), nor to what another user owns.
std::expected<void, std::error_code> make_private(const std::filesystem::path& path);

}  // namespace os
