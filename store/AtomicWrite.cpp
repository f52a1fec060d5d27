#include "AtomicWrite.h"

#include "Failure.h"
#include "Text.h"

#include <QFileInfo>
#include <QSaveFile>
#include <filesystem>
#include <sys/stat.h>

namespace {

// The folder's set-group-ID bit gives every new file in it the folder's group: the folder is
// shared by that group's members.
bool inGroupFolder(const std::string &path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    struct stat info
    {
    };
    return ::stat(folder.empty() ? "." : folder.c_str(), &info) == 0 && (info.st_mode & S_ISGID) != 0;
}

} // namespace

void WriteFileAtomically(const std::string &path, const std::string &bytes, NewFileAccess access)
{
    const QString name = ToQPath(path);
    const QFileInfo info(name);
    // Renaming over a read-only file would succeed; the file's protection must hold.
    if (info.exists() && !info.isWritable())
        throw Failure("Unable to write to " + path);
    // The replacement takes the mode of the file it replaces, or the one asked for a new file
    // (a secret's outright, whatever the umask or a default ACL would give). Set on the file
    // written aside before any byte goes in, so a secret is never readable by others, not even
    // for a moment.
    mode_t mode = 0;
    bool setMode = access == NewFileAccess::Secret;
    if (access == NewFileAccess::Secret)
        mode = inGroupFolder(path) ? S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP : S_IRUSR | S_IWUSR;
    struct stat existing
    {
    };
    if (::stat(path.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
        setMode = true;
    }
    QSaveFile file(name);
    // Unbuffered, so that a full disk fails the write itself: a buffered write's failure at
    // commit time is not reported by every Qt version, which then renames a short file over
    // the good one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        (setMode && ::fchmod(file.handle(), mode) != 0) ||
        file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.commit())
        throw Failure("Unable to write to " + path);
}
