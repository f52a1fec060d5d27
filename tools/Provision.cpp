#include "Provision.h"

#include "Database.h"
#include "Failure.h"
#include "ProgramDir.h"
#include "Records.h"
#include "Schema.h"
#include "Text.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <algorithm>
#include <map>

namespace {

// The columns each product table must have, in lower case.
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
std::vector<std::string> existingColumns(const QSqlDatabase &db, const std::string &table)
{
    const QStringList tables = db.tables();
    const auto found = std::find_if(tables.begin(), tables.end(), [&](const QString &name) {
        return name.compare(ToQString(table), Qt::CaseInsensitive) == 0;
    });
    if (found == tables.end())
        return {};
    // The columns of a result, not the driver's catalogue: MariaDB's driver lists no columns
    // for a table through the catalogue call Qt makes. The name is one of the fixed table names
    // of the schema, as the catalogue spells it.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select * from %1 where 1 = 0").arg(*found)))
        throw Failure("Cannot read the columns of table " + table + ": " +
                      FromQString(query.lastError().databaseText()));
    const QSqlRecord record = query.record();
    std::vector<std::string> columns;
    for (int i = 0; i < record.count(); ++i)
        columns.push_back(FromQString(record.fieldName(i).toLower()));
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

std::vector<std::string> Provision(const ProvisionRequest &request)
{
    std::string dir = request.programDir;
    if (dir.empty() || dir.back() != '/')
        dir += '/';

    // The credential record holds at most 32 characters a text; refuse before changing anything.
    if (request.databaseUser.size() > RecordTextMax || request.databasePassword.size() > RecordTextMax)
        throw Failure("The database user name and password take at most 32 characters each.");

    Connection connection;
    connection.setAliasName(request.dsn);
    if (!request.databaseUser.empty())
        connection.params() = {"User Name=" + request.databaseUser, "Password=" + request.databasePassword};
    try {
        connection.open();
    } catch (const DbFailure &failure) {
        throw Failure("Cannot open data source '" + request.dsn + "': " + failure.what());
    }

    // Every check comes before the first change.
    std::vector<std::string> missing;
    for (const auto &[table, expected] : ProductTables) {
        const std::vector<std::string> columns = existingColumns(connection.database(), table);
        if (columns.empty()) {
            missing.push_back(table);
            continue;
        }
        auto sortedColumns = columns;
        auto sortedExpected = expected;
        std::sort(sortedColumns.begin(), sortedColumns.end());
        std::sort(sortedExpected.begin(), sortedExpected.end());
        if (sortedColumns != sortedExpected)
            throw Failure("Table " + table + " exists with other columns (" + joined(columns) +
                          "; expected " + joined(expected) + "); nothing was changed.");
    }

    std::vector<std::string> done;
    std::string failure;
    StatementRunner runner(connection, [&failure](const std::string &message) { failure = message; });
    const auto run = [&](const Statement &statement) {
        if (!runner.RunSQL(statement, false))
            throw Failure("Database refused \"" + statement.sql.substr(0, 40) + "...\": " + failure);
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

    if (!request.databaseUser.empty()) {
        const std::string path = ResolveFileName(dir, "Kestrin.tab");
        WriteCredentialFile(path, request.databaseUser, request.databasePassword);
        done.push_back("Wrote " + path + " for database user " + request.databaseUser + ".");
    }
    return done;
}
