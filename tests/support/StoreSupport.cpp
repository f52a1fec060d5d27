/*
 * Support code for the store tests: a temporary program folder with file access and log parsing, a
 * guard that makes a path unwritable even for root, and a tmpfs mount that can be filled up.
 * ProgramDirTest creates its folder before pointing ProgramDir at it, because the member order
 * puts folder first.
 */
#include "StoreSupport.h"

#include "ProgramDir.h"
#include "Text.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

std::string TestCaseName(std::size_t index, const std::string &text)
{
    // For example, index 3 with text "a-b c!" gives "case3_abc".
    std::string name = "case" + std::to_string(index) + "_";
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            name += c;
    }
    return name;
}

ProgramFolder::ProgramFolder()
{
    // A folder that could not be created is reported here, before any test uses its path.
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder");
}

ProgramFolder::~ProgramFolder() = default;

std::string ProgramFolder::dir() const
{
    return FromQPath(m_dir.path()) + "/";
}

void ProgramFolder::write(const std::string &name, const std::string &bytes) const
{
    QFile file(ToQPath(path(name)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write fixture " + name);
    file.write(bytes.data(), qint64(bytes.size()));
}

std::string ProgramFolder::read(const std::string &name) const
{
    QFile file(ToQPath(path(name)));
    // A missing file reads as empty, so logMessages then returns no lines.
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    return file.readAll().toStdString();
}

bool ProgramFolder::exists(const std::string &name) const
{
    return QFile::exists(ToQPath(path(name)));
}

std::vector<std::string> ProgramFolder::logMessages() const
{
    std::vector<std::string> messages;
    const std::string log = read("ARVSet.log");
    std::size_t start = 0;
    while (start < log.size()) {
        // Lines end in CRLF. A last line without one runs to the end of the log, and start then
        // passes the size, which ends the loop.
        std::size_t end = log.find("\r\n", start);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(start, end - start);
        // "dd/mm/yyyy hh:mm:ss " is 20 characters.
        messages.push_back(line.size() >= 20 ? line.substr(20) : line);
        start = end + 2;
    }
    return messages;
}

ProgramDirTest::ProgramDirTest() : m_programDir(folder.dir()) {}

ReadOnlyGuard::ReadOnlyGuard(std::string path) : m_path(std::move(path))
{
    struct stat info
    {
    };
    // Clears every write bit and keeps the rest of the mode.
    if (::stat(m_path.c_str(), &info) == 0)
        ::chmod(m_path.c_str(), info.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
    // Without root, the permission change is enough.
    if (::geteuid() != 0)
        return;
    // Permissions do not stop root; the immutable flag does.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        throw std::runtime_error("cannot open " + m_path);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        m_immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    // Throws both when the flags cannot be read and when they cannot be set.
    if (!m_immutable)
        throw std::runtime_error("cannot make " + m_path + " read-only for root");
}

ReadOnlyGuard::~ReadOnlyGuard()
{
    // The immutable flag must go before the chmod below, or that chmod fails.
    if (m_immutable) {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) {
            int flags = 0;
            if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            ::close(fd);
        }
    }
    struct stat info
    {
    };
    if (::stat(m_path.c_str(), &info) == 0)
        ::chmod(m_path.c_str(), info.st_mode | S_IWUSR);
}

SmallDisk::SmallDisk(const std::string &dir) : m_dir(dir)
{
    // Without root the mount fails, and mounted() stays false for the test to check.
    m_mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0;
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        ::umount2(m_dir.c_str(), MNT_DETACH);
}

void SmallDisk::fill() const
{
    std::ofstream filler(m_dir + "filler", std::ios::binary);
    const std::string block(4096, 'f');
    // The loop stops at the first failed write or flush, which is after at most 16 blocks on the
    // 64 KiB disk.
    while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
    }
}
