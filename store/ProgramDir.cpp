#include "ProgramDir.h"

#include "Text.h"

#include <QCoreApplication>
#include <filesystem>
#include <system_error>

std::string ProgramDir;

std::string ExecutableDir()
{
    // Before the application object exists (a start refused before it is made) the system says
    // where the executable is.
    std::string dir;
    if (QCoreApplication::instance()) {
        dir = FromQPath(QCoreApplication::applicationDirPath());
    } else {
        std::error_code ec;
        dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
    }
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

std::string DataDir()
{
    std::string dir = ARVSET_DATA_DIR;
    if (dir.empty())
        return ExecutableDir();
    if (dir.back() != '/')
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
    // Only an entry that is itself a regular file is a match: a folder or other entry of that name
    // cannot be read or saved as the file, and would hide the file beside it; a link is never
    // followed, so that another user of the folder cannot point a spelling at a file elsewhere.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        std::error_code typeError;
        if (EqualsIgnoringAsciiCase(entry, name) && (chosen.empty() || entry < chosen) &&
            fs::is_regular_file(it->symlink_status(typeError)))
            chosen = entry;
    }
    return dir + (chosen.empty() ? name : chosen);
}

std::string ProgramFile(const std::string &name)
{
    return ResolveFileName(ProgramDir, name);
}
