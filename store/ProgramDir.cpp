#include "ProgramDir.h"

#include "Text.h"

#include <QCoreApplication>
#include <filesystem>
#include <system_error>

std::string ProgramDir;

std::string ExecutableDir()
{
    std::string dir = FromQPath(QCoreApplication::applicationDirPath());
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

std::string ResolveFileName(const std::string &dir, const std::string &name)
{
    // Of several entries that match ignoring case (a case-sensitive disk may hold "Arvola.ini"
    // and "Arvola.Ini"), every spelling takes the first in byte order, the exact spelling
    // included, so that a load and a save under two spellings meet in one file.
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string chosen;
    // Only a file (or a link to one) is a match: a folder or other entry of that name cannot be
    // read or saved as the file, and would hide the file beside it.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        std::error_code typeError;
        if (EqualsIgnoringAsciiCase(entry, name) && (chosen.empty() || entry < chosen) &&
            it->is_regular_file(typeError))
            chosen = entry;
    }
    return dir + (chosen.empty() ? name : chosen);
}

std::string ProgramFile(const std::string &name)
{
    return ResolveFileName(ProgramDir, name);
}
