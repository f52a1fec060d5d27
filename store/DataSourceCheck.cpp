#include "DataSourceCheck.h"

#include "Failure.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <odbcinst.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A setting as unixODBC reads it for the driver: "ODBC.INI" is the user's file and then the
// system's, "ODBCINST.INI" the drivers, a full path that file alone.
std::string profileString(const std::string &section, const char *key, const std::string &file)
{
    std::vector<char> buffer(4096, '\0');
    const int length =
        SQLGetPrivateProfileString(section.c_str(), key, "", buffer.data(), int(buffer.size()), file.c_str());
    if (length <= 0)
        return std::string();
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

// The file unixODBC takes for the user's data sources: ODBCINI, or .odbc.ini in the home folder
// of the user's account (not $HOME).
struct UserFile
{
    std::string path;
    const char *named;
};

UserFile userDataSourceFile()
{
    if (const char *odbcIni = std::getenv("ODBCINI"); odbcIni && *odbcIni)
        return {odbcIni, "named by ODBCINI"};
    // The re-entrant form: the opening runs on a worker while the window is built.
    passwd entry{};
    passwd *account = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &account) == 0 && account &&
        account->pw_dir)
        return {std::string(account->pw_dir) + "/.odbc.ini", "the user's data-source file"};
    return {std::string(), nullptr};
}

bool writable(const std::string &path)
{
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Before it reads a data source's settings from the user's file, unixODBC opens that file for
// appending; when that fails it reads the system's file alone. The driver manager itself finds
// the data source in the user's file all the same, so the driver would start without its settings.
void checkUserFileIsRead(const std::string &alias)
{
    const UserFile user = userDataSourceFile();
    if (user.path.empty())
        return;
    std::error_code ec;
    if (!fs::is_regular_file(user.path, ec) || writable(user.path))
        return;
    if (profileString(alias, "Driver", user.path).empty())
        return;
    throw Failure("the data source is in " + user.path + " (" + user.named +
                  "), which unixODBC ignores because this user may not write it");
}

// A data-source file names the driver library the driver manager loads: one that a user other
// than its owner (or root) may change, or replace in its folder, could make this program load a
// library of that user's. Refused before the driver manager reads it, naming the file.
void checkNoOtherWriter(const std::string &path, const char *named)
{
    struct stat info
    {
    };
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return;
    const std::string folder = fs::path(path).parent_path().string();
    struct stat folderInfo
    {
    };
    const bool fileShared = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool folderShared = ::stat(folder.empty() ? "." : folder.c_str(), &folderInfo) == 0 &&
                              (folderInfo.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
                              (folderInfo.st_mode & S_ISVTX) == 0;
    if (!fileShared && !folderShared)
        return;
    const std::string writable = fileShared ? path : folder;
    throw Failure(
        "the data-source file " + path + " (" + named + ") " +
        (fileShared ? "may be changed" : "lies in a folder that may be changed") +
        " by users other than its owner, who could name a driver of their own in it; run \"chmod go-w " +
        writable + "\"");
}

// The driver manager's files that name drivers: the user's, and the system's data sources and
// drivers.
void checkDataSourceFiles()
{
    const UserFile user = userDataSourceFile();
    checkNoOtherWriter(user.path, user.named ? user.named : "");
    // The system's folder as unixODBC takes it: ODBCSYSINI, else the folder it was built with,
    // /etc on Debian.
    const char *named = std::getenv("ODBCSYSINI");
    const std::string folder = named && *named ? named : "/etc";
    checkNoOtherWriter(folder + "/odbc.ini", "the system's data-source file");
    checkNoOtherWriter(folder + "/odbcinst.ini", "the system's driver file");
}

std::string lowerCaseAscii(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

bool onSqliteDriver(const std::string &alias)
{
    const std::string driver = profileString(alias, "Driver", "ODBC.INI");
    if (driver.empty())
        return false; // not found: the driver manager says so
    // Driver= names a section of odbcinst.ini or the driver's library itself.
    const std::string library =
        driver.find('/') != std::string::npos ? driver : profileString(driver, "Driver", "ODBCINST.INI");
    return lowerCaseAscii(fs::path(library).filename().string()).find("sqlite") != std::string::npos;
}

// The SQLite driver creates a missing database file, empty, and fails without naming the path
// when its folder is missing.
void checkSqliteFile(const std::string &alias)
{
    const std::string database = profileString(alias, "Database", "ODBC.INI");
    if (database.empty())
        throw Failure("the data source names no SQLite database file (no Database= setting)");
    std::error_code ec;
    const fs::path file = fs::absolute(fs::path(database), ec);
    const std::string shown = ec ? database : file.string();
    if (fs::exists(file, ec))
        return;
    const fs::path folder = file.parent_path();
    if (!fs::is_directory(folder, ec))
        throw Failure("the folder " + folder.string() + " of the SQLite database file " + shown +
                      " does not exist");
    throw Failure("the SQLite database file " + shown + " does not exist (the program creates none)");
}

} // namespace

void CheckDataSource(const std::string &alias)
{
    checkDataSourceFiles();
    checkUserFileIsRead(alias);
    if (onSqliteDriver(alias))
        checkSqliteFile(alias);
}
