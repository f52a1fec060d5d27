#include "Provision.h"

#include "AtomicWrite.h"
#include "CodePage.h"
#include "Database.h"
#include "Failure.h"
#include "FolderFile.h"
#include "OperatorPassword.h"
#include "ProgramDir.h"
#include "Records.h"
#include "Schema.h"
#include "Text.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <odbcinst.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The columns of each product table that the program uses, in lower case; the product's own
// tables may have more.
const std::map<std::string, std::vector<std::string>> ProductTables = {
    {"av_ini", {"i_user", "i_group", "i_entry", "i_value"}},
    {"sysopr", {"userid", "password"}},
};

} // namespace

std::vector<std::string> ProductSchemaStatements()
{
    QStringList lines;
    for (const QString &line : QString::fromUtf8(ProductSchemaSql).split(QLatin1Char('\n'))) {
        if (!line.trimmed().startsWith(QStringLiteral("--")))
            lines << line;
    }
    std::vector<std::string> statements;
    for (const QString &statement : lines.join(QLatin1Char('\n')).split(QLatin1Char(';'))) {
        if (!statement.trimmed().isEmpty())
            statements.push_back(FromQString(statement.trimmed()));
    }
    return statements;
}

namespace {

std::string tableOf(const std::string &createStatement)
{
    for (const auto &table : ProductTables) {
        if (UpperCaseAscii(createStatement).find("TABLE " + UpperCaseAscii(table.first)) != std::string::npos)
            return table.first;
    }
    return std::string();
}

// The lower-case column names of an existing table, or nothing when it is missing.
std::optional<std::vector<std::string>> existingColumns(Connection &connection, const std::string &table)
{
    // The columns of a result, not the driver's catalogue, which the drivers fill differently
    // (MariaDB's lists no columns through some of its calls). The name is one of the schema's
    // fixed table names, spelt as the program's statements spell it.
    std::vector<QString> names;
    try {
        names = connection.run({"select * from " + table + " where 1 = 0", {}}, 1).columns;
    } catch (const DbFailure &failure) {
        if (!failure.missingTable().empty())
            return std::nullopt;
        throw Failure("Cannot read the columns of table " + table + ": " + failure.what());
    }
    std::vector<std::string> columns;
    for (const QString &name : names)
        columns.push_back(FromQString(name.toLower()));
    return columns;
}

std::string joined(const std::vector<std::string> &names)
{
    std::string text;
    for (const auto &name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

namespace {

// A path as it appears in a message, which is a text of the code page.
std::string shown(const std::string &path)
{
    return FromQString(ToQPath(path));
}

// Every byte of the file, or false: only bytes that were read can be written back. A credential
// file is one record; one over this bound is none the program wrote.
constexpr std::size_t MaxCredentialFileBytes = 64 * 1024;
bool readWhole(const std::string &path, std::string &bytes)
{
    const FolderFile file(path, FolderFile::Access::Read);
    bool more = false;
    return file.isOpen() && file.readUpTo(MaxCredentialFileBytes, bytes, more) && !more;
}

// A file can be created in the folder: checked by creating one, as permissions alone do not
// tell (root, the immutable flag, a read-only mount).
bool canCreateFilesIn(const std::string &dir)
{
    QTemporaryFile probe(QString::fromLocal8Bit(dir) + QStringLiteral(".arvset-provision-XXXXXX"));
    return probe.open();
}

// A value of the driver manager's files: "ODBC.INI" holds the data sources (the user's, the one
// ODBCINI names, the system's), "ODBCINST.INI" the drivers.
std::string profileString(const std::string &section, const char *key, const char *file)
{
    char value[4096] = {};
    if (SQLGetPrivateProfileString(section.c_str(), key, "", value, int(sizeof value), file) <= 0)
        return std::string();
    return value;
}

// The database file of a data source served by the SQLite driver.
struct SqliteSource
{
    bool sqlite = false;
    std::string database; // as the data source names it; empty when it names none
};

SqliteSource sqliteSourceOf(const std::string &dsn)
{
    // The driver manager spells a data source name in UTF-8.
    const std::string section = ToQString(dsn).toUtf8().toStdString();
    const std::string driver = profileString(section, "Driver", "ODBC.INI");
    // "Driver" names a driver of odbcinst.ini or the driver library itself.
    std::string library = profileString(driver, "Driver64", "ODBCINST.INI");
    if (library.empty())
        library = profileString(driver, "Driver", "ODBCINST.INI");
    if (library.empty())
        library = driver;
    SqliteSource source;
    const QString libraryName = QFileInfo(ToQPath(library)).fileName();
    source.sqlite = libraryName.contains(QStringLiteral("sqlite"), Qt::CaseInsensitive);
    if (!source.sqlite)
        return source;
    source.database = profileString(section, "Database", "ODBC.INI");
    // A database in memory has no file.
    if (source.database == ":memory:")
        source.database.clear();
    return source;
}

// True when nothing at all is at path, not even a dangling link: only then can a run make a
// database there, and remove it again when the run fails.
bool nothingAt(const std::string &path)
{
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// Removes the SQLite database file a run made, unless the run succeeded. Declared before the
// connection, so that the connection to the file has closed when it goes.
class MadeDatabase
{
public:
    MadeDatabase() = default;
    MadeDatabase(const MadeDatabase &) = delete;
    MadeDatabase &operator=(const MadeDatabase &) = delete;
    ~MadeDatabase()
    {
        if (!m_path.empty() && !m_kept)
            ::unlink(m_path.c_str());
    }
    void watch(const std::string &path) { m_path = path; }
    void keep() { m_kept = true; }

private:
    std::string m_path;
    bool m_kept = false;
};

// Sign-in compares IDs as the engine does, and engines pad "char" columns with blanks.
std::string withoutTrailingBlanks(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace

ProvisionReport Provision(const ProvisionRequest &request)
{
    std::string dir = request.programDir;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    std::vector<std::string> done;
    std::vector<std::string> warnings;

    // Every check comes before the first change: whatever cannot be checked beforehand (the
    // statements themselves, a disk that fills up) is undone below.
    const QFileInfo folder(ToQPath(dir));
    if (!folder.isDir())
        throw Failure("The folder " + shown(dir) + " does not exist; nothing was changed.");
    const std::string credentialPath = ResolveFileName(dir, "Kestrin.tab");
    const bool writeCredentials = !request.databaseUser.empty();

    // A missing SQLite database file is made here, before connecting, and named; a missing folder
    // is found before then.
    const SqliteSource source = sqliteSourceOf(request.dsn);
    const bool makesDatabase = source.sqlite && !source.database.empty() && nothingAt(source.database);
    if (makesDatabase) {
        const QString databaseFolder = QFileInfo(ToQPath(source.database)).absolutePath();
        if (!QFileInfo(databaseFolder).isDir())
            throw Failure("The folder " + FromQString(databaseFolder) + " of the SQLite database " +
                          shown(source.database) + " (data source '" + request.dsn +
                          "') does not exist; nothing was changed.");
    }
    if (writeCredentials && source.sqlite)
        warnings.push_back("The SQLite data source '" + request.dsn +
                           "' takes no login: the database user and password are only stored in " +
                           shown(credentialPath) + ".");

    Record credentials{};
    bool storedLogin = false;
    // Whatever the credential file held before this run; put back when a later step fails.
    bool hadCredentialFile = false;
    std::string previousCredentials;
    MadeDatabase madeDatabase;
    Connection connection;
    connection.setAliasName(request.dsn);
    if (writeCredentials) {
        // The credential record holds at most 32 bytes a text: 32 characters of a single-byte code
        // page.
        if (request.databaseUser.size() > RecordTextMax || request.databasePassword.size() > RecordTextMax)
            throw Failure(CurrentCodePage().singleByte()
                              ? "The database user name and password take at most 32 characters each; "
                                "nothing was changed."
                              : "The database user name and password take at most 32 bytes each in code "
                                "page " +
                                    CurrentCodePage().name() + "; nothing was changed.");
        try {
            credentials = EncodeRecord(request.databaseUser, request.databasePassword);
        } catch (const Failure &failure) {
            throw Failure(std::string(failure.what()) + " Nothing was changed.");
        }
        // The entry itself: a link or other entry under the name is refused, never written through.
        std::string refusal;
        const FolderEntry existing = InspectFolderEntry(credentialPath, refusal);
        hadCredentialFile = existing != FolderEntry::Missing;
        if (!canCreateFilesIn(dir) || existing == FolderEntry::Refused ||
            (hadCredentialFile && !QFileInfo(ToQPath(credentialPath)).isWritable()))
            throw Failure("Unable to write to " + shown(credentialPath) + "; nothing was changed." +
                          (refusal.empty() ? std::string() : " (" + shown(refusal) + ")"));
        // Replacing a file that cannot be read would lose it for good if a later step failed.
        if (hadCredentialFile && !readWhole(credentialPath, previousCredentials))
            throw Failure("Cannot read " + shown(credentialPath) +
                          ", so it could not be put back if a later step failed; nothing was changed.");
        connection.params() = {"User Name=" + request.databaseUser, "Password=" + request.databasePassword};
    } else {
        // The login the program itself will use, so that what works here works there.
        std::string user;
        std::string password;
        storedLogin = ReadCredentialFile(user, password, credentialPath);
        if (storedLogin) {
            connection.params() = {"User Name=" + user,
                                   password != "NULL" ? "Password=" + password : "Password="};
            done.push_back("Logged in with the database login stored in " + shown(credentialPath) +
                           " (user " + user + "); the file is left as it was.");
        }
    }
    if (makesDatabase) {
        // Made here, empty (a SQLite database, which the driver opens despite "NoCreat"), with the
        // mode 0666 that the umask or the folder's default ACL narrows as for any other file: the
        // driver would make it 0644 at most, which leaves the operators' group unable to write it
        // even in a folder set up for them.
        const int fd = ::open(source.database.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            throw Failure("Cannot create the SQLite database " + shown(source.database) + ": " +
                          std::strerror(errno) + "; nothing was changed.");
        ::close(fd);
        madeDatabase.watch(source.database);
    }
    try {
        connection.open();
    } catch (const DbFailure &failure) {
        throw Failure(
            "Cannot open data source '" + request.dsn + "': " + failure.what() +
            (source.sqlite && !source.database.empty() ? " (SQLite database " + shown(source.database) + ")"
                                                       : std::string()) +
            (storedLogin ? " (with the login stored in " + shown(credentialPath) + "; --db-user replaces it)"
                         : std::string()));
    }

    std::vector<std::string> missing;
    for (const auto &[table, needed] : ProductTables) {
        const std::optional<std::vector<std::string>> columns = existingColumns(connection, table);
        if (!columns) {
            missing.push_back(table);
            continue;
        }
        // Further columns are the product's own: an operator is added to such a table, and one
        // that takes no default makes the engine refuse the insert, which is then shown.
        std::vector<std::string> absent;
        for (const std::string &column : needed) {
            if (std::find(columns->begin(), columns->end(), column) == columns->end())
                absent.push_back(column);
        }
        if (!absent.empty())
            throw Failure("Table " + table + " has no column " + joined(absent) +
                          " (its columns: " + joined(*columns) + "); nothing was changed.");
    }

    // The credential file is written first, before any change to the database, and put back when
    // a database change then fails: MariaDB commits on "create table", so a failure after the
    // tables were made could not be undone there. Writing the file is the step that a full disk
    // or a folder gone read-only refuses; putting the previous bytes back is a rename in the same
    // folder, which does not need the space. The database changes stay one transaction.
    std::vector<std::string> wrote;
    if (writeCredentials) {
        try {
            WriteRecordFile(credentialPath, credentials);
        } catch (const Failure &failure) {
            throw Failure(std::string(failure.what()) + "; nothing was changed.");
        }
        wrote.push_back("Wrote " + shown(credentialPath) + " for database user " + request.databaseUser +
                        ".");
    }
    // The credential file goes back to what it was, so it never names a login the database was
    // not prepared for. Says so when that fails too, as the file then holds the new login.
    const auto restoreCredentials = [&](const std::string &reason) {
        if (!writeCredentials)
            return reason;
        try {
            if (hadCredentialFile)
                WriteFileAtomically(credentialPath, previousCredentials);
            else if (!QFile::remove(ToQPath(credentialPath)))
                throw Failure("Cannot remove " + shown(credentialPath));
        } catch (const Failure &failure) {
            return reason + " " + shown(credentialPath) + " could not be put back as it was (" +
                   failure.what() + "); it holds the login for database user " + request.databaseUser + ".";
        }
        return reason;
    };

    // One transaction for every change to the database.
    try {
        connection.beginTransaction();
    } catch (const DbFailure &failure) {
        throw Failure(restoreCredentials("Data source '" + request.dsn +
                                         "' cannot run the changes as one transaction: " + failure.what() +
                                         "; nothing was changed."));
    }
    try {
        std::string failure;
        StatementRunner runner(connection, [&failure](const std::string &message) { failure = message; });
        const auto refused = [&](const Statement &statement) {
            return Failure("Database refused \"" + statement.sql.substr(0, 40) + "...\": " + failure +
                           "; nothing was changed.");
        };
        const auto run = [&](const Statement &statement) {
            if (!runner.RunSQL(statement, QueryMode::Command))
                throw refused(statement);
        };
        // The operators already there are read first: MariaDB commits on "create table", so a
        // refusal must come before any table is made.
        int sameId = 0;
        std::string otherCase;
        const bool sysoprExists = std::find(missing.begin(), missing.end(), "sysopr") == missing.end();
        if (!request.operatorId.empty() && sysoprExists) {
            // Sign-in looks an ID up as typed and upper-cased, so an ID that differs from another
            // only in letter case would find both operators, and the first row would decide.
            const std::string id = withoutTrailingBlanks(request.operatorId);
            const Statement operators{"select userid from sysopr", {}};
            if (runner.RunSQL(operators, QueryMode::Query)) {
                do {
                    const std::string stored = withoutTrailingBlanks(runner.fieldText("userid"));
                    if (stored == id)
                        ++sameId;
                    else if (otherCase.empty() && EqualsIgnoringAsciiCase(stored, id))
                        otherCase = stored;
                } while (!runner.lastFailed() && runner.nextRow());
            }
            if (runner.lastFailed())
                throw refused(operators);
            if (!otherCase.empty())
                throw Failure("The operator ID " + request.operatorId + " differs only in letter case from " +
                              "the operator " + otherCase +
                              ", and a sign-in would find both; give that ID exactly to replace its "
                              "password, or another ID; nothing was changed.");
        }

        for (const std::string &statement : ProductSchemaStatements()) {
            const std::string table = tableOf(statement);
            if (std::find(missing.begin(), missing.end(), table) == missing.end())
                continue;
            run({statement, {}});
            done.push_back("Created table " + table + ".");
        }
        if (missing.empty())
            done.push_back("Tables av_ini and sysopr are present.");

        if (!request.operatorId.empty()) {
            run({"delete from sysopr where userid = ?", {request.operatorId}});
            // The engine's own comparison decides, as it does at sign-in.
            const int removed = runner.rowsAffected();
            const bool replaced = removed >= 0 ? removed > 0 : sameId > 0;
            run({"insert into sysopr (userid, Password) values (?, ?)",
                 {request.operatorId, EncodeID(request.operatorPassword)}});
            done.push_back(
                replaced
                    ? "Operator " + request.operatorId + " replaced: it signs in with the new password."
                    : "Operator " + request.operatorId + " added: it can sign in with the password given.");
        }
        try {
            connection.commit();
        } catch (const DbFailure &failure) {
            throw Failure("Data source '" + request.dsn + "' refused to commit: " + failure.what() +
                          "; nothing was changed.");
        }
    } catch (const Failure &failure) {
        connection.rollback();
        throw Failure(restoreCredentials(failure.what()));
    } catch (...) {
        connection.rollback();
        restoreCredentials(std::string());
        throw;
    }
    if (makesDatabase) {
        madeDatabase.keep();
        done.insert(done.begin(), "Created the SQLite database " + shown(source.database) + ".");
    }
    done.insert(done.end(), wrote.begin(), wrote.end());
    return {done, warnings};
}
