#pragma once

#include <string>

// Who may read a file that a save creates. A file that exists keeps its own mode.
enum class NewFileAccess {
    Shared, // as the process's umask allows
    // The file holds a secret and is never readable by other users: 0660 in a folder with the
    // set-group-ID bit (one shared by a group, the operators'), whose group then reads and
    // replaces it too; 0600 elsewhere.
    Secret
};

// Replaces the file at path with bytes, or leaves it exactly as it was: the bytes are written
// aside in the same folder and renamed over the name only when all of them were written. A file
// that exists but is not writable is refused, and so is an entry that is a link or not a regular
// file (nothing is written). Throws Failure "Unable to write to <path>".
void WriteFileAtomically(const std::string &path, const std::string &bytes,
                         NewFileAccess access = NewFileAccess::Shared);
