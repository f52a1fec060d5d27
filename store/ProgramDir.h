#pragma once

#include <string>
#include <utility>

// The directory of the running executable, ending in "/"; every file of the program lives in it.
// Set by whoever makes the settings window (a ScopedProgramDir that outlives it), so that the
// window's end line goes to the log of its start.
extern std::string ProgramDir;

// Sets ProgramDir while it lives and puts the previous folder back when it goes.
class ScopedProgramDir
{
public:
    explicit ScopedProgramDir(std::string dir) : m_previous(ProgramDir) { ProgramDir = std::move(dir); }
    ~ScopedProgramDir() { ProgramDir = std::move(m_previous); }
    ScopedProgramDir(const ScopedProgramDir &) = delete;
    ScopedProgramDir &operator=(const ScopedProgramDir &) = delete;

private:
    std::string m_previous;
};

// The directory of the running executable with a trailing "/".
std::string ExecutableDir();

// dir + name, where name is matched ignoring ASCII case against the files of dir (regular files,
// or links to them): an existing file that matches is used (of several, the first in byte order,
// whatever the spelling asked for), otherwise the name as written ("Arvola.ini" and "Arvola.Ini"
// are one file).
std::string ResolveFileName(const std::string &dir, const std::string &name);

// ResolveFileName(ProgramDir, name).
std::string ProgramFile(const std::string &name);
