#pragma once

#include <string>

// Who may read a file that a save creates. A file that exists keeps its own mode.
enum class NewFileAccess {
    Shared,   // as the process's umask allows
    OwnerOnly // 0600: the file holds a secret
};

// Replaces the file at path with bytes, or leaves it exactly as it was: the bytes are written
// aside and renamed over the file only when all of them were written. A file that exists but
// is not writable is refused. Throws Failure "Unable to write to <path>".
void WriteFileAtomically(const std::string &path, const std::string &bytes,
                         NewFileAccess access = NewFileAccess::Shared);
