#include "Provision.h"

#include "AtomicWrite.h"
#include "CodePage.h"
#include "DataSourceCheck.h"
#include "Database.h"
#include "Failure.h"
#include "FolderFile.h"
#include "LoginRefusal.h"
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

// A commit whose answer never came: the server may have applied it or not. Nothing is undone
// then, as the database may hold the changes and the login written for them.
class UnconfirmedCommit : public Failure
{
public:
    using Failure::Failure;
};

// Sign-in compares IDs as the engine does, and engines pad "char" columns with blanks.
std::string withoutTrailingBlanks(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace

namespace {

// One run of the helper, in its steps. Every check comes before the first change: whatever cannot
// be checked beforehand (the statements themselves, a disk that fills up) is undone.
class ProvisionRun
{
public:
    explicit ProvisionRun(const ProvisionRequest &request) : m_request(request) {}

    ProvisionReport run()
    {
        checkFolder();
        checkCredentialFile();
        checkDataSource();
        useStoredLogin();
        makeDatabaseFile();
        openConnection();
        checkTables();
        checkOperator();
        writeCredentials();
        changeDatabase();
        if (m_source.sqliteDatabaseMissing) {
            m_madeDatabase.keep();
            m_done.insert(m_done.begin(), "Created the SQLite database " + shown(m_source.sqliteDatabase) +
                                              " (named by Database= in " + shown(m_source.file) + ").");
        }
        m_done.insert(m_done.end(), m_wrote.begin(), m_wrote.end());
        return {m_done, m_warnings};
    }

private:
    bool writesCredentials() const { return !m_request.databaseUser.empty(); }

    // The folder as given, without a "/" added to what the user typed.
    void checkFolder()
    {
        m_dir = m_request.programDir;
        if (m_dir.empty() || m_dir.back() != '/')
            m_dir += '/';
        if (!QFileInfo(ToQPath(m_dir)).isDir())
            throw Failure("The folder " + shown(m_request.programDir) +
                          " does not exist; nothing was changed.");
        m_credentialPath = ResolveFileName(m_dir, "Kestrin.tab");
    }

    // The data source as the program checks it, with the same refusals; a missing SQLite database
    // file is made only when the run was told to.
    void checkDataSource()
    {
        // The driver manager spells a data source name in UTF-8.
        const std::string section = ToQString(m_request.dsn).toUtf8().toStdString();
        try {
            m_source = CheckDataSource(section, m_request.createDatabase ? MissingSqliteDatabase::Allowed
                                                                         : MissingSqliteDatabase::Refused);
        } catch (const Failure &failure) {
            throw Failure("Cannot use data source '" + m_request.dsn +
                          "': " + FromQString(QString::fromUtf8(failure.what())) + "; nothing was changed.");
        }
        const std::string note = ShadowedDataSourceNote(section, m_source);
        if (!note.empty())
            m_warnings.push_back(FromQString(QString::fromUtf8(note.c_str())) + ".");
        if (writesCredentials() && m_source.sqlite)
            m_warnings.push_back("The SQLite data source '" + m_request.dsn +
                                 "' takes no login: the database user and password are only stored in " +
                                 shown(m_credentialPath) + ".");
    }

    // The login given: checked, and the previous credential file kept to be put back. Found before
    // the data source is even looked at.
    void checkCredentialFile()
    {
        if (!writesCredentials())
            return;
        // The credential record holds at most 32 bytes a text: 32 characters of a single-byte code
        // page.
        if (m_request.databaseUser.size() > RecordTextMax ||
            m_request.databasePassword.size() > RecordTextMax)
            throw Failure(CurrentCodePage().singleByte()
                              ? "The database user name and password take at most 32 characters each; "
                                "nothing was changed."
                              : "The database user name and password take at most 32 bytes each in code "
                                "page " +
                                    CurrentCodePage().name() + "; nothing was changed.");
        try {
            m_credentials = EncodeRecord(m_request.databaseUser, m_request.databasePassword);
        } catch (const Failure &failure) {
            throw Failure(std::string(failure.what()) + " Nothing was changed.");
        }
        // The entry itself: a link or other entry under the name is refused, never written through.
        const auto [existing, refusal] = InspectFolderEntry(m_credentialPath);
        m_hadCredentialFile = existing != FolderEntry::Missing;
        if (!canCreateFilesIn(m_dir) || existing == FolderEntry::Refused ||
            (m_hadCredentialFile && !QFileInfo(ToQPath(m_credentialPath)).isWritable()))
            throw Failure("Unable to write to " + shown(m_credentialPath) + "; nothing was changed." +
                          (refusal.empty() ? std::string() : " (" + shown(refusal) + ")"));
        // Replacing a file that cannot be read would lose it for good if a later step failed.
        if (m_hadCredentialFile && !readWhole(m_credentialPath, m_previousCredentials))
            throw Failure("Cannot read " + shown(m_credentialPath) +
                          ", so it could not be put back if a later step failed; nothing was changed.");
        m_connection.params() = {"User Name=" + m_request.databaseUser,
                                 "Password=" + m_request.databasePassword};
    }

    // Without a login given, the one the program itself will use, so that what works here works
    // there.
    void useStoredLogin()
    {
        m_connection.setAliasName(m_request.dsn);
        if (writesCredentials())
            return;
        const std::optional<Credentials> login = ReadCredentialFile(m_credentialPath);
        m_storedLogin = login.has_value();
        if (!m_storedLogin)
            return;
        const std::string &user = login->userName;
        m_connection.params() = {"User Name=" + user,
                                 login->password != "NULL" ? "Password=" + login->password : "Password="};
        // SQLite takes no login: nothing to say about one.
        if (!m_source.sqlite)
            m_done.push_back("Logged in with the database login stored in " + shown(m_credentialPath) +
                             " (user " + user + "); the file is left as it was.");
    }

    // Made here, empty (a SQLite database, which the driver opens despite "NoCreat"), with the mode
    // 0666 that the umask or the folder's default ACL narrows as for any other file: the driver
    // would make it 0644 at most, which leaves the operators' group unable to write it even in a
    // folder set up for them.
    void makeDatabaseFile()
    {
        if (!m_source.sqliteDatabaseMissing)
            return;
        const std::string &path = m_source.sqliteDatabase;
        if (!nothingAt(path))
            throw Failure("Cannot create the SQLite database " + shown(path) +
                          ": something is there already; nothing was changed.");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            throw Failure("Cannot create the SQLite database " + shown(path) + ": " + std::strerror(errno) +
                          "; nothing was changed.");
        ::close(fd);
        m_madeDatabase.watch(path);
    }

    void openConnection()
    {
        try {
            m_connection.open();
        } catch (const DbFailure &failure) {
            std::string hint;
            if (m_source.sqlite && !m_source.sqliteDatabase.empty())
                hint = " (SQLite database " + shown(m_source.sqliteDatabase) + ")";
            // Only a refused login is the credential file's fault: a missing data source or a server
            // that cannot be reached is not mended by another login.
            if (IsRefusedLogin(failure.what())) {
                if (m_storedLogin)
                    hint += "; " + RenewLoginHint(shown(m_credentialPath), shown(m_request.programDir),
                                                  m_request.dsn);
                else if (writesCredentials())
                    hint += "; the database refused the login given with --db-user " + m_request.databaseUser;
            }
            throw Failure("Cannot open data source '" + m_request.dsn + "': " + failure.what() + hint +
                          "; nothing was changed.");
        }
    }

    // The product tables that are missing; one without a column the program uses is refused.
    void checkTables()
    {
        for (const auto &[table, needed] : ProductTables) {
            const std::optional<std::vector<std::string>> columns = existingColumns(m_connection, table);
            if (!columns) {
                m_missing.push_back(table);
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
    }

    bool tableIsMissing(const std::string &table) const
    {
        return std::find(m_missing.begin(), m_missing.end(), table) != m_missing.end();
    }

    // The operators already there, read before any change and outside a transaction, so that the
    // question whether to replace one holds no lock while it waits for its answer. MariaDB commits
    // on "create table", so a refusal must come before any table is made.
    void checkOperator()
    {
        if (m_request.operatorId.empty() || tableIsMissing("sysopr"))
            return;
        StatementRunner runner(m_connection);
        // Sign-in looks an ID up as typed and upper-cased, so an ID that differs from another only in
        // letter case would find both operators, and the first row would decide.
        const std::string id = withoutTrailingBlanks(m_request.operatorId);
        std::string otherCase;
        const Statement operators{"select userid from sysopr", {}};
        RunResult found = runner.RunSQL(operators, QueryMode::Query);
        for (std::size_t row = 0; row < found.rows.size() && !found.failed(); ++row) {
            const std::string stored = withoutTrailingBlanks(found.text(row, "userid"));
            if (stored == id)
                m_operatorExists = true;
            else if (otherCase.empty() && EqualsIgnoringAsciiCase(stored, id))
                otherCase = stored;
        }
        if (found.failed())
            throw Failure("Database refused \"" + operators.sql + "\": " + found.failures.back() +
                          "; nothing was changed.");
        if (!otherCase.empty())
            throw Failure("The operator ID " + m_request.operatorId + " differs only in letter case from " +
                          "the operator " + otherCase +
                          ", and a sign-in would find both; give that ID exactly to replace its "
                          "password, or another ID; nothing was changed.");
        if (m_operatorExists && !mayReplace())
            throw Failure("Operator " + m_request.operatorId +
                          " exists already; its password is replaced only with --replace-operator (or when "
                          "confirmed on a terminal); nothing was changed.");
    }

    bool mayReplace() const
    {
        return m_request.mayReplaceOperator && m_request.mayReplaceOperator(m_request.operatorId);
    }

    // The credential file is written first, before any change to the database, and put back when a
    // database change then fails: MariaDB commits on "create table", so a failure after the tables
    // were made could not be undone there. Writing the file is the step that a full disk or a
    // folder gone read-only refuses; putting the previous bytes back is a rename in the same
    // folder, which does not need the space. A commit that went unanswered leaves it as written.
    void writeCredentials()
    {
        if (!writesCredentials())
            return;
        try {
            WriteRecordFile(m_credentialPath, m_credentials);
        } catch (const Failure &failure) {
            throw Failure(std::string(failure.what()) + "; nothing was changed.");
        }
        m_wrote.push_back("Wrote " + shown(m_credentialPath) + " for database user " +
                          m_request.databaseUser + ".");
    }

    // The credential file goes back to what it was, so it never names a login the database was not
    // prepared for. Says so when that fails too, as the file then holds the new login.
    std::string restoreCredentials(const std::string &reason)
    {
        if (!writesCredentials())
            return reason;
        try {
            if (m_hadCredentialFile)
                WriteFileAtomically(m_credentialPath, m_previousCredentials);
            else if (!QFile::remove(ToQPath(m_credentialPath)))
                throw Failure("Cannot remove " + shown(m_credentialPath));
        } catch (const Failure &failure) {
            return reason + " " + shown(m_credentialPath) + " could not be put back as it was (" +
                   failure.what() + "); it holds the login for database user " + m_request.databaseUser + ".";
        }
        return reason;
    }

    // Every change to the database, as one transaction. A failure on the way rolls it back as the
    // transaction goes out of scope, before the credential file is put back. A commit that went
    // unanswered keeps the credential file and a database file made by this run.
    void changeDatabase()
    {
        try {
            Connection::Transaction transaction = beginTransaction();
            createTablesAndOperator();
            commit(transaction);
        } catch (const UnconfirmedCommit &) {
            m_madeDatabase.keep();
            throw;
        } catch (const Failure &failure) {
            throw Failure(restoreCredentials(failure.what()));
        } catch (...) {
            restoreCredentials(std::string());
            throw;
        }
    }

    Connection::Transaction beginTransaction()
    {
        try {
            return Connection::Transaction(m_connection);
        } catch (const DbFailure &failure) {
            throw Failure("Data source '" + m_request.dsn + "' cannot run the changes as one transaction: " +
                          failure.what() + "; nothing was changed.");
        }
    }

    void commit(Connection::Transaction &transaction)
    {
        try {
            transaction.commit();
        } catch (const DbFailure &failure) {
            if (failure.kind() == DbFailure::Kind::NoAnswer ||
                failure.kind() == DbFailure::Kind::ConnectionLost)
                throw UnconfirmedCommit(unconfirmed(failure.what()));
            throw Failure("Data source '" + m_request.dsn + "' refused to commit: " + failure.what() +
                          "; nothing was changed.");
        }
    }

    // What an administrator is told when the commit's answer was lost: what is left as it is, and
    // that a second run finds out and finishes the work.
    std::string unconfirmed(const std::string &reason) const
    {
        std::string text = "Data source '" + m_request.dsn + "' did not confirm the commit: " + reason +
                           "; whether the changes were applied is not known.";
        if (writesCredentials())
            text += " The credential file " + shown(m_credentialPath) +
                    " holds the new login, for database user " + m_request.databaseUser + ".";
        if (m_source.sqliteDatabaseMissing)
            text += " The SQLite database " + shown(m_source.sqliteDatabase) + ", made by this run, is kept.";
        text += " Run the helper again with the same options: it makes only the tables still missing";
        if (!m_request.operatorId.empty())
            text +=
                ", and needs --replace-operator if operator " + m_request.operatorId + " is there by then";
        return text + ".";
    }

    void createTablesAndOperator()
    {
        StatementRunner runner(m_connection);
        const auto run = [&](const Statement &statement) {
            const RunResult result = runner.RunSQL(statement, QueryMode::Command);
            if (!result.ran())
                throw Failure("Database refused \"" + statement.sql.substr(0, 40) +
                              "...\": " + (result.failed() ? result.failures.back() : std::string()) +
                              "; nothing was changed.");
            return result;
        };
        for (const std::string &statement : ProductSchemaStatements()) {
            const std::string table = tableOf(statement);
            if (!tableIsMissing(table))
                continue;
            run({statement, {}});
            m_done.push_back("Created table " + table + ".");
        }
        if (m_missing.empty())
            m_done.push_back("Tables av_ini and sysopr are present.");
        if (m_request.operatorId.empty())
            return;
        // The engine's own comparison decides, as it does at sign-in.
        const long removed =
            run({"delete from sysopr where userid = ?", {m_request.operatorId}}).rowsAffected;
        const bool replaced = removed >= 0 ? removed > 0 : m_operatorExists;
        // Added by someone else since it was looked for: not replaced unasked.
        if (replaced && !m_operatorExists && !mayReplace())
            throw Failure("Operator " + m_request.operatorId +
                          " was added meanwhile; run again to replace it; nothing was changed.");
        run({"insert into sysopr (userid, Password) values (?, ?)",
             {m_request.operatorId, EncodeID(m_request.operatorPassword)}});
        m_done.push_back(
            replaced
                ? "Operator " + m_request.operatorId + " replaced: it signs in with the new password."
                : "Operator " + m_request.operatorId + " added: it can sign in with the password given.");
    }

    const ProvisionRequest &m_request;
    std::string m_dir; // with a trailing "/"
    std::string m_credentialPath;
    CheckedDataSource m_source;
    std::vector<std::string> m_done;
    std::vector<std::string> m_warnings;
    std::vector<std::string> m_wrote;
    Record m_credentials{};
    bool m_storedLogin = false;
    // Whatever the credential file held before this run; put back when a later step fails.
    bool m_hadCredentialFile = false;
    std::string m_previousCredentials;
    std::vector<std::string> m_missing;
    bool m_operatorExists = false;
    // Declared before the connection, so that the connection to the file has closed when it goes.
    MadeDatabase m_madeDatabase;
    Connection m_connection;
};

} // namespace

ProvisionReport Provision(const ProvisionRequest &request)
{
    return ProvisionRun(request).run();
}
