#include "FolderSafety.h"

#include "Text.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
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

// Who besides the owner may write a mode: "its group", "others" or both.
std::string otherWriters(mode_t mode)
{
    const bool group = (mode & S_IWGRP) != 0;
    const bool others = (mode & S_IWOTH) != 0;
    return group && others ? "its group and by others" : group ? "its group" : "others";
}

// Why another user may write path, or "". A folder with the sticky bit keeps others from renaming
// or removing its entries, which is enough for a folder on the way; but not from adding one, so a
// folder that is scanned for what to load gets no such exemption (stickyExempt false).
std::string othersMayWrite(const std::string &path, bool stickyExempt = true)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return std::string();
    const bool folder = S_ISDIR(info.st_mode);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0 ||
        (stickyExempt && folder && (info.st_mode & S_ISVTX) != 0))
        return std::string();
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
    return std::string(folder ? "the folder " : "the file ") + path + " may be written by " +
           otherWriters(info.st_mode) + " (mode " + mode +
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

std::string UnsafeLoadFolder(const std::string &folder)
{
    const std::string root = realPath(folder);
    if (root.empty())
        return std::string();
    if (std::string reason = firstWritableOnTheWay(root); !reason.empty())
        return reason;
    if (std::string reason = othersMayWrite(root, false); !reason.empty())
        return reason;
    // Qt scans the subfolders (platforms/, styles/, imageformats/, wayland-*/, ...) and loads what
    // it finds there: each of them, and each file in them, must be out of others' reach too.
    DIR *entries = ::opendir(root.c_str());
    if (!entries)
        return std::string();
    std::vector<std::string> subfolders;
    while (const dirent *entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info
        {
        };
        if (::stat((root + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            subfolders.push_back(root + "/" + name);
    }
    ::closedir(entries);
    for (const std::string &subfolder : subfolders) {
        const std::string real = realPath(subfolder);
        if (real.empty())
            continue;
        if (std::string reason = firstWritableOnTheWay(real); !reason.empty())
            return reason;
        if (std::string reason = othersMayWrite(real, false); !reason.empty())
            return reason;
        DIR *files = ::opendir(real.c_str());
        if (!files)
            continue;
        std::string reason;
        while (const dirent *entry = ::readdir(files)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string file = realPath(real + "/" + name);
            struct stat info
            {
            };
            if (file.empty() || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                continue;
            reason = firstWritableOnTheWay(file);
            if (!reason.empty())
                break;
        }
        ::closedir(files);
        if (!reason.empty())
            return reason;
    }
    return std::string();
}

std::string UnsafeProgramFolder()
{
    if (std::string reason = firstWritableOnTheWay(realPath("/proc/self/exe")); !reason.empty())
        return reason;
    // The folders Qt loads plugins from.
    for (const QString &folder : QCoreApplication::libraryPaths()) {
        if (std::string reason = UnsafeLoadFolder(FromQPath(folder)); !reason.empty())
            return reason;
    }
    // Qt's own libraries' folder, which the dynamic linker searches for what a plugin needs: a
    // library added to it would be loaded, the sticky bit or not.
    const std::string libraries = realPath(FromQPath(QLibraryInfo::path(QLibraryInfo::LibrariesPath)));
    if (!libraries.empty()) {
        if (std::string reason = firstWritableOnTheWay(libraries); !reason.empty())
            return reason;
        if (std::string reason = othersMayWrite(libraries, false); !reason.empty())
            return reason;
    }
    const std::string data = realPath(FromQPath(QLibraryInfo::path(QLibraryInfo::DataPath)));
    if (!data.empty())
        return firstWritableOnTheWay(data);
    return std::string();
}
