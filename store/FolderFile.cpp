#include "FolderFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void SplitFolderPath(const std::string &path, std::string &folder, std::string &name)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
        return;
    }
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
}

std::string RefusedEntryText(const std::string &path, bool isLink)
{
    return path + (isLink ? " is a link, which the program does not follow in its folder"
                          : " is not a regular file");
}

InspectedEntry InspectFolderEntry(const std::string &path)
{
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return {FolderEntry::Missing, {}};
        return {FolderEntry::Refused, path + ": " + std::strerror(errno)};
    }
    if (S_ISREG(info.st_mode))
        return {FolderEntry::RegularFile, {}};
    return {FolderEntry::Refused, RefusedEntryText(path, S_ISLNK(info.st_mode))};
}

FolderFile::FolderFile(const std::string &path, Access access)
{
    std::string folder;
    std::string name;
    SplitFolderPath(path, folder, name);
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        // A missing folder holds no file to read.
        if (errno == ENOENT && access == Access::Read)
            m_missing = true;
        else
            m_failure = std::strerror(errno);
        return;
    }
    // Without blocking: a FIFO opened for reading would wait for a writer, one opened for writing
    // for a reader. O_NOFOLLOW refuses a link as the last component, also a dangling one that
    // O_CREAT would otherwise create a file through.
    const int flags = (access == Access::Read ? O_RDONLY : O_WRONLY | O_APPEND | O_CREAT) | O_NOFOLLOW |
                      O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = ::openat(dirFd, name.c_str(), flags, 0666);
    const int openError = errno;
    struct stat info
    {
    };
    if (fd < 0) {
        // ELOOP is a link; ENXIO a FIFO without a reader; either way the entry says what it is.
        if (openError == ENOENT && access == Access::Read)
            m_missing = true;
        else if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode))
            m_failure = RefusedEntryText(path, S_ISLNK(info.st_mode));
        else
            m_failure = std::strerror(openError);
        ::close(dirFd);
        return;
    }
    ::close(dirFd);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_failure = RefusedEntryText(path, false);
        ::close(fd);
        return;
    }
    // A regular file never blocks; the flag goes so that a read or write is whole.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
}

FolderFile::~FolderFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FolderFile::readUpTo(std::size_t limit, std::string &bytes, bool &more) const
{
    bytes.assign(limit + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(m_fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    more = got > limit;
    bytes.resize(more ? limit : got);
    return true;
}
