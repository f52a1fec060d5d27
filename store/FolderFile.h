#pragma once

#include <cstddef>
#include <string>

// The files of the program's data folder are shared with other users (the operators' group may
// write the folder), so none is ever opened through a link or as anything but a regular file: a
// link could point the program at a file of the user who runs it, a FIFO would hang it, a device
// would feed it without end. Each open is made relative to the folder, without following a link
// in the last component and without blocking, and is then checked to be a regular file.
class FolderFile
{
public:
    enum class Access {
        Read,
        Append // created when missing, as any new file of the folder (the umask, a default ACL)
    };
    // Opens the file at path (the folder and the name in it).
    FolderFile(const std::string &path, Access access);
    ~FolderFile();
    FolderFile(const FolderFile &) = delete;
    FolderFile &operator=(const FolderFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // No entry of that name (only when reading; the folder itself exists).
    bool missing() const { return m_missing; }
    // Why the file is not open ("" when it is, or is only missing): that it is a link or not a
    // regular file, or the system's reason.
    const std::string &failure() const { return m_failure; }

    // At most limit bytes from the start; false on a read error. more says whether the file
    // holds more than limit bytes (one byte beyond is read to tell).
    bool readUpTo(std::size_t limit, std::string &bytes, bool &more) const;

private:
    int m_fd = -1;
    bool m_missing = false;
    std::string m_failure;
};

// What is at path, looked at without following a link: nothing, a regular file, or something the
// program refuses (a link, a folder, a FIFO...), with the reason in refusal.
enum class FolderEntry { Missing, RegularFile, Refused };
struct InspectedEntry
{
    FolderEntry entry;
    std::string refusal; // "" unless the entry is Refused
};
InspectedEntry InspectFolderEntry(const std::string &path);

// The text that says why the entry at path is refused: "<path> is a link, ..." or "... is not a
// regular file".
std::string RefusedEntryText(const std::string &path, bool isLink);

// The folder part of path ("." when it has none) and the name in it.
void SplitFolderPath(const std::string &path, std::string &folder, std::string &name);
