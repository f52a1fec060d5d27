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

// unixODBC's folder of the system's files (ODBCSYSINI, or the one it was built with).
extern "C" char *odbcinst_system_file_path(char *buffer);

std::string systemDataSourceFile()
{
    std::vector<char> buffer(4096, '\0');
    const char *folder = odbcinst_system_file_path(buffer.data());
    return std::string(folder && *folder ? folder : "/etc") + "/odbc.ini";
}

bool holds(const std::string &file, const std::string &alias)
{
    return !file.empty() && !profileString(alias, "Driver", file).empty();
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
    const mode_t writers = (fileShared ? info.st_mode : folderInfo.st_mode) & (S_IWGRP | S_IWOTH);
    const std::string by = writers == (S_IWGRP | S_IWOTH) ? "its group and by others"
                           : writers == S_IWGRP           ? "its group"
                                                          : "others";
    throw Failure("the data-source file " + path + " (" + named + ") " +
                  (fileShared ? "may be changed" : "lies in a folder that may be changed") + " by " + by +
                  ", who could name a driver of their own in it; run \"chmod go-w " + writable + "\"");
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

// The file the settings come from: the user's when it holds the data source (it is read, as the
// check above made sure), else the system's. The driver manager's "Data source name not found"
// names no file, so a data source in neither is refused here with the files that were read.
CheckedDataSource findDataSource(const std::string &alias)
{
    const UserFile user = userDataSourceFile();
    const std::string system = systemDataSourceFile();
    CheckedDataSource found;
    std::error_code ec;
    // ODBCINI may name the system's file itself: then nothing is passed over.
    if (holds(user.path, alias) && !fs::equivalent(user.path, system, ec)) {
        found.file = user.path;
        if (holds(system, alias))
            found.passedOver = system;
    } else if (holds(system, alias)) {
        found.file = system;
    } else if (!holds(user.path, "Default") && !holds(system, "Default")) {
        const auto described = [](const std::string &path, const std::string &what) {
            return path + " (" + what + ")";
        };
        throw Failure("the data source \"" + alias + "\" is in none of the data-source files read: " +
                      (user.path.empty() ? std::string() : described(user.path, user.named) + " and ") +
                      described(system, "the system's data-source file"));
    }
    return found;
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
    std::string library = driver;
    if (driver.find('/') == std::string::npos) {
        library = profileString(driver, "Driver64", "ODBCINST.INI");
        if (library.empty())
            library = profileString(driver, "Driver", "ODBCINST.INI");
    }
    return lowerCaseAscii(fs::path(library).filename().string()).find("sqlite") != std::string::npos;
}

// The SQLite driver creates a missing database file, empty, and fails without naming the path
// when its folder is missing. A typing mistake in the path would split the data in two, so the
// refusal names the file that holds the path.
void checkSqliteFile(const std::string &alias, MissingSqliteDatabase missing, CheckedDataSource &checked)
{
    const std::string where = checked.file.empty() ? std::string("the data source") : checked.file;
    std::string database = profileString(alias, "Database", "ODBC.INI");
    // A database in memory is as empty at every start as none.
    if (database == ":memory:")
        database.clear();
    if (database.empty())
        throw Failure("the data source in " + where +
                      " names no SQLite database file (no Database= setting)");
    std::error_code ec;
    const fs::path file = fs::absolute(fs::path(database), ec);
    const std::string shown = ec ? database : file.string();
    checked.sqliteDatabase = shown;
    if (fs::exists(file, ec))
        return;
    const fs::path folder = file.parent_path();
    if (!fs::is_directory(folder, ec))
        throw Failure("the folder " + folder.string() + " of the SQLite database file " + shown +
                      " (Database= in " + where + ") does not exist");
    if (missing == MissingSqliteDatabase::Allowed) {
        checked.sqliteDatabaseMissing = true;
        return;
    }
    throw Failure("the SQLite database file " + shown + " (Database= in " + where +
                  ") does not exist (the program creates none): check the path there; "
                  "arvset-provision --create-database makes a new database");
}

} // namespace

CheckedDataSource CheckDataSource(const std::string &alias, MissingSqliteDatabase missing)
{
    checkDataSourceFiles();
    checkUserFileIsRead(alias);
    CheckedDataSource checked = findDataSource(alias);
    checked.sqlite = onSqliteDriver(alias);
    try {
        if (checked.sqlite)
            checkSqliteFile(alias, missing, checked);
    } catch (const Failure &failure) {
        // The path the administrator wrote may be in the file passed over.
        const std::string note = ShadowedDataSourceNote(alias, checked);
        if (note.empty())
            throw;
        throw Failure(std::string(failure.what()) + "; " + note);
    }
    return checked;
}

std::string ShadowedDataSourceNote(const std::string &alias, const CheckedDataSource &checked)
{
    if (checked.passedOver.empty())
        return std::string();
    return "the data source \"" + alias + "\" is read from " + checked.file +
           ", which takes the place of the one in " + checked.passedOver;
}
