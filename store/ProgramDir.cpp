#include "ProgramDir.h"

#include "Text.h"

#include <QCoreApplication>
#include <filesystem>
#include <system_error>

std::string ProgramDir;

std::string ExecutableDir()
{
    std::string dir = FromQString(QCoreApplication::applicationDirPath());
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

std::string ResolveFileName(const std::string &dir, const std::string &name)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exact = fs::path(dir) / name;
    if (fs::exists(exact, ec))
        return dir + name;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (EqualsIgnoringAsciiCase(entry, name))
            return dir + entry;
    }
    return dir + name;
}

std::string ProgramFile(const std::string &name)
{
    return ResolveFileName(ProgramDir, name);
}
