#pragma once

#include <string>
#include <utility>

// The folder of the program's files (the log, the INI files, the record files), ending in "/":
// DataDir() in the program. Set by whoever makes the settings window (a ScopedProgramDir that outlives it),
// so that the window's end line goes to the log of its start.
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

// The folder of the program's files, with a trailing "/": the one the build names (a package
// installs its programs where only root writes, and shares this folder with the operators), or
// the executable's folder when the build names none.
std::string DataDir();

// dir + name, where name is matched ignoring ASCII case against the entries of dir that are
// themselves regular files (a link is not followed, so never matches): an existing file that matches is used
// (of several, the first in byte order, whatever the spelling asked for), otherwise the name as written
// ("Arvola.ini" and "Arvola.Ini" are one file).
std::string ResolveFileName(const std::string &dir, const std::string &name);

// ResolveFileName(ProgramDir, name).
std::string ProgramFile(const std::string &name);
