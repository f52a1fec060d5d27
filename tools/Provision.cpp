#include "Provision.h"

#include "AtomicWrite.h"
#include "Database.h"
#include "Failure.h"
#include "OdbcStatement.h"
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
#include <map>
#include <optional>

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
    OdbcStatement statement(connection);
    std::vector<QString> names;
    try {
        statement.execute("select * from " + table + " where 1 = 0", {});
        names = statement.columns();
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

std::string readWhole(const std::string &path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    return file.readAll().toStdString();
}

// A file can be created in the folder: checked by creating one, as permissions alone do not
// tell (root, the immutable flag, a read-only mount).
bool canCreateFilesIn(const std::string &dir)
{
    QTemporaryFile probe(QString::fromLocal8Bit(dir) + QStringLiteral(".arvset-provision-XXXXXX"));
    return probe.open();
}

} // namespace

std::vector<std::string> Provision(const ProvisionRequest &request)
{
    std::string dir = request.programDir;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    std::vector<std::string> done;

    // Every check comes before the first change: whatever cannot be checked beforehand (the
    // statements themselves, a disk that fills up) is undone below.
    const QFileInfo folder(QString::fromLocal8Bit(dir));
    if (!folder.isDir())
        throw Failure("The folder " + dir + " does not exist; nothing was changed.");
    const std::string credentialPath = ResolveFileName(dir, "Kestrin.tab");
    const bool writeCredentials = !request.databaseUser.empty();
    Record credentials{};
    bool storedLogin = false;
    Connection connection;
    connection.setAliasName(request.dsn);
    if (writeCredentials) {
        // The credential record holds at most 32 characters a text.
        if (request.databaseUser.size() > RecordTextMax || request.databasePassword.size() > RecordTextMax)
            throw Failure("The database user name and password take at most 32 characters each; nothing was "
                          "changed.");
        credentials = EncodeRecord(request.databaseUser, request.databasePassword);
        const QFileInfo existing(QString::fromLocal8Bit(credentialPath));
        if (!canCreateFilesIn(dir) || (existing.exists() && (!existing.isFile() || !existing.isWritable())))
            throw Failure("Unable to write to " + credentialPath + "; nothing was changed.");
        connection.params() = {"User Name=" + request.databaseUser, "Password=" + request.databasePassword};
    } else {
        // The login the program itself will use, so that what works here works there.
        std::string user;
        std::string password;
        storedLogin = ReadCredentialFile(user, password, credentialPath);
        if (storedLogin) {
            connection.params() = {"User Name=" + user,
                                   password != "NULL" ? "Password=" + password : "Password="};
            done.push_back("Logged in with the database login stored in " + credentialPath + " (user " +
                           user + "); the file is left as it was.");
        }
    }
    try {
        connection.open();
    } catch (const DbFailure &failure) {
        throw Failure("Cannot open data source '" + request.dsn + "': " + failure.what() +
                      (storedLogin
                           ? " (with the login stored in " + credentialPath + "; --db-user replaces it)"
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
    const bool hadCredentialFile = QFileInfo::exists(QString::fromLocal8Bit(credentialPath));
    const std::string previousCredentials = hadCredentialFile ? readWhole(credentialPath) : std::string();
    std::vector<std::string> wrote;
    if (writeCredentials) {
        try {
            WriteRecordFile(credentialPath, credentials);
        } catch (const Failure &failure) {
            throw Failure(std::string(failure.what()) + "; nothing was changed.");
        }
        wrote.push_back("Wrote " + credentialPath + " for database user " + request.databaseUser + ".");
    }
    // The credential file goes back to what it was, so it never names a login the database was
    // not prepared for. Says so when that fails too, as the file then holds the new login.
    const auto restoreCredentials = [&](const std::string &reason) {
        if (!writeCredentials)
            return reason;
        try {
            if (hadCredentialFile)
                WriteFileAtomically(credentialPath, previousCredentials);
            else if (!QFile::remove(QString::fromLocal8Bit(credentialPath)))
                throw Failure("Cannot remove " + credentialPath);
        } catch (const Failure &failure) {
            return reason + " " + credentialPath + " could not be put back as it was (" + failure.what() +
                   "); it holds the login for database user " + request.databaseUser + ".";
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
        const auto run = [&](const Statement &statement) {
            if (!runner.RunSQL(statement, QueryMode::Command))
                throw Failure("Database refused \"" + statement.sql.substr(0, 40) + "...\": " + failure +
                              "; nothing was changed.");
        };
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
            run({"insert into sysopr (userid, Password) values (?, ?)",
                 {request.operatorId, EncodeID(request.operatorPassword)}});
            done.push_back("Operator " + request.operatorId + " can sign in with the password given.");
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
    done.insert(done.end(), wrote.begin(), wrote.end());
    return done;
}
