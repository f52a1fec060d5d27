#pragma once

#include <string>

// Replaces the file at path with bytes, or leaves it exactly as it was: the bytes are written
// aside and renamed over the file only when all of them were written. A file that exists but
// is not writable is refused. Throws Failure "Unable to write to <path>".
void WriteFileAtomically(const std::string &path, const std::string &bytes);
