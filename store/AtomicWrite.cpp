#include "AtomicWrite.h"

#include "Failure.h"
#include "FolderFile.h"

#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder of a save, open for the calls made relative to it.
class OpenFolder
{
public:
    explicit OpenFolder(const std::string &folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~OpenFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

bool writeAll(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

void WriteFileAtomically(const std::string &path, const std::string &bytes, NewFileAccess access)
{
    const Failure failure("Unable to write to " + path);
    std::string folderPath;
    std::string name;
    SplitFolderPath(path, folderPath, name);
    const OpenFolder folder(folderPath);
    if (folder.fd() < 0 || name.empty())
        throw failure;
    // The entry itself, not what a link points to: a save never writes through a link, nor over a
    // link, a folder or a FIFO that another user of the folder put under the file's name.
    struct stat existing
    {
    };
    const bool exists = ::fstatat(folder.fd(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        throw failure;
    if (exists && !S_ISREG(existing.st_mode))
        throw failure;
    // Renaming over a read-only file would succeed; the file's protection must hold.
    if (exists && ::faccessat(folder.fd(), name.c_str(), W_OK, AT_EACCESS) != 0)
        throw failure;
    // The replacement takes the mode of the file it replaces, or the one asked for a new file
    // (a secret's outright, whatever the umask or a default ACL would give). Set on the file
    // written aside before any byte goes in, so a secret is never readable by others, not even
    // for a moment.
    mode_t mode = 0;
    bool setMode = access == NewFileAccess::Secret;
    if (access == NewFileAccess::Secret) {
        // The folder's set-group-ID bit gives every new file in it the folder's group: the folder
        // is shared by that group's members.
        struct stat folderInfo
        {
        };
        const bool groupFolder =
            ::fstat(folder.fd(), &folderInfo) == 0 && (folderInfo.st_mode & S_ISGID) != 0;
        mode = groupFolder ? S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP : S_IRUSR | S_IWUSR;
    }
    if (exists) {
        mode = existing.st_mode & 07777;
        setMode = true;
    }
    // Written aside under a name of its own in the same folder, then renamed over the name: the
    // rename replaces the entry, never a link's target, and a failure leaves the file as it was.
    std::string aside;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", unsigned(QRandomGenerator::system()->generate()));
        aside = "." + name + suffix;
        fd = ::openat(folder.fd(), aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      setMode ? S_IRUSR | S_IWUSR : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw failure;
    const bool written = (!setMode || ::fchmod(fd, mode) == 0) && writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::renameat(folder.fd(), aside.c_str(), folder.fd(), name.c_str()) != 0) {
        ::unlinkat(folder.fd(), aside.c_str(), 0);
        throw failure;
    }
}
