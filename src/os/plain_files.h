#pragma once
// What stands at a path where the program keeps its history: only a plain file or folder of the
// user's own is taken. A symbolic link would send the history wherever it points, a FIFO or a
// device would block the opening thread, and a file of another user is not ours to write.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "os/file.h"
#include "os/file_identity.h"

namespace os {

// Why a path was not taken: what is there instead ("a symbolic link", "a FIFO", "a file of
// another user", ...), or, with `unfit` empty, the system's error on looking at it.
struct PathRefused {
  std::string unfit;
  std::error_code error;
};

// Opens the plain file at `path`, or creates it empty when nothing is there, for its user alone
// (an existing file is given the private mode once it passed the checks; a refused one is left as
// it is). Never follows a link at `path` and never blocks on what is there. Gives the identity of
// the file opened.
std::expected<FileIdentity, PathRefused> claim_private_file(const std::filesystem::path& path);

// Succeeds when nothing is at `path` or a plain file of the user's own is; nothing is opened.
std::expected<void, PathRefused> check_plain_file_if_present(const std::filesystem::path& path);

// Succeeds when a folder of the user's own is at `path` itself, not reached through a link; a
// file there, or nothing, is the system's error (not_a_directory, or the error of looking).
std::expected<void, PathRefused> check_own_folder(const std::filesystem::path& path);

// `path` with its folder written without links (as far as that folder exists), so that a
// library that refuses links anywhere in a path takes the file itself; `path` as it is when the
// folder cannot be resolved, or where the system has no such links to resolve.
std::filesystem::path with_folder_resolved(const std::filesystem::path& path);

// Writes what the C library holds of `file` to the file and waits until the system has it on
// the disk, so that a rename after it never names a file that a power cut leaves short.
std::expected<void, std::error_code> sync_to_disk(std::FILE* file);

}  // namespace os
