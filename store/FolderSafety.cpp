#include "FolderSafety.h"

#include "Text.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QString pluginFolder()
{
    return QLibraryInfo::path(QLibraryInfo::PluginsPath);
}

// path, made absolute with every link resolved: the checks look at what is really used.
std::string realPath(const std::string &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Why another user may write path, or "".
std::string othersMayWrite(const std::string &path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return std::string();
    const bool folder = S_ISDIR(info.st_mode);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (folder && (info.st_mode & S_ISVTX) != 0))
        return std::string();
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
    return std::string(folder ? "the folder " : "the file ") + path +
           " may be written by users other than its owner (mode " + mode +
           "), so the program does not start from it: install it where only root writes, or run \"chmod "
           "go-w " +
           path + "\"";
}

// The first of path and the folders above it that another user may write.
std::string firstWritableOnTheWay(const std::string &path)
{
    std::string at = path;
    while (!at.empty()) {
        if (std::string reason = othersMayWrite(at); !reason.empty())
            return reason;
        if (at == "/")
            break;
        const std::size_t slash = at.rfind('/');
        at = slash == 0 ? "/" : at.substr(0, slash);
    }
    return std::string();
}

} // namespace

void KeepQtToItsOwnFolders()
{
    // Qt adds the executable's folder to the library paths while the application object is made,
    // and then replays on top of them what was removed before: only a folder among the paths
    // before can be removed. So the executable's folder goes in first, as QT_PLUGIN_PATH puts a
    // folder in, and is then removed with every other folder but Qt's own.
    const QByteArray variable("QT_PLUGIN_PATH");
    const bool wasSet = qEnvironmentVariableIsSet(variable.constData());
    const QByteArray before = qgetenv(variable.constData());
    std::string executable = realPath("/proc/self/exe");
    const std::size_t slash = executable.rfind('/');
    if (slash != std::string::npos)
        qputenv(variable.constData(), QByteArray::fromStdString(executable.substr(0, slash)));
    QCoreApplication::libraryPaths();
    if (wasSet)
        qputenv(variable.constData(), before);
    else
        qunsetenv(variable.constData());
    QCoreApplication::setLibraryPaths(QStringList{pluginFolder()});
}

std::string UnsafeProgramFolder()
{
    std::vector<std::string> checked = {realPath("/proc/self/exe")};
    for (const QString &folder : QCoreApplication::libraryPaths())
        checked.push_back(realPath(FromQPath(folder)));
    checked.push_back(realPath(FromQPath(QLibraryInfo::path(QLibraryInfo::DataPath))));
    for (const std::string &path : checked) {
        if (path.empty())
            continue;
        if (std::string reason = firstWritableOnTheWay(path); !reason.empty())
            return reason;
    }
    return std::string();
}
