/*
 * Gives the tests their own "Fixture" connection to the test database and builds the odbc.ini
 * lines and environment-based settings that point the program's data sources at the engine this
 * executable was built for. The fixture connection opens lazily on first use, and every TestDb
 * statement goes through it. Close() drops it, and the next statement opens it again. The engine
 * choice from CurrentBackend() decides which settings, catalogue queries and cleanup steps apply.
 * TestRelay() is made once per process and is shared by every test that asks for the relayed link.
 */
#include "TestSupport.h"

#include "LinkRelay.h"

#include "Database.h"
#include "ProgramDir.h"
#include "Provision.h"
#include "Records.h"
#include "Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

// The tests' own connection to the test database, beside the ones under test.
Connection &fixtureConnection()
{
    // A single process-wide connection, so each helper works on the same session until Close()
    // ends it.
    static Connection connection;
    return connection;
}

Connection &fixtureDb()
{
    Connection &connection = fixtureConnection();
    // An open connection is reused as it stands, so the alias and login below are set only when it
    // is opened again.
    if (connection.isOpen())
        return connection;
    connection.setAliasName("Fixture");
    // Cleared first so that SQLite, or a server run with an empty USER, opens with no login at
    // all.
    connection.params().clear();
    if (!TestDb::UserName().empty())
        connection.params() = {"User Name=" + TestDb::UserName(), "Password=" + TestDb::Password()};
    try {
        connection.open();
    } catch (const std::exception &failure) {
        // The engine's message is kept, prefixed so a failing test shows that the fixture's own
        // connection failed.
        throw std::runtime_error(std::string("test database: ") + failure.what());
    }
    return connection;
}

// Run as the program runs its statements, values bound the same way.
Connection::Rows run(const std::string &sql, const std::vector<std::string> &values, std::size_t maxRows)
{
    try {
        // Both helpers funnel through here: Exec asks for no rows (0), Query for all of them.
        return fixtureDb().run({sql, values}, maxRows);
    } catch (const std::exception &failure) {
        // The statement text joins the message, so a failed setup or check names the SQL that
        // failed.
        throw std::runtime_error("test database: " + sql + ": " + failure.what());
    }
}

std::string env(const char *name)
{
    const char *value = std::getenv(name);
    // An unset variable and an empty one both come back as "".
    return value ? value : "";
}

} // namespace

const char *BackendName()
{
    // Any value that is neither Postgres nor Mariadb falls through to "SQLite".
    switch (CurrentBackend()) {
    case Backend::Postgres:
        return "PostgreSQL";
    case Backend::Mariadb:
        return "MariaDB";
    case Backend::Sqlite:
        break;
    }
    return "SQLite";
}

std::string ServerSetting(const char *what)
{
    // Every engine other than MariaDB reads the PG prefix: ServerSetting("PORT") reads
    // ARVSET_TEST_MARIADB_PORT on MariaDB and ARVSET_TEST_PG_PORT otherwise, SQLite included.
    const char *prefix = CurrentBackend() == Backend::Mariadb ? "ARVSET_TEST_MARIADB_" : "ARVSET_TEST_PG_";
    return env((prefix + std::string(what)).c_str());
}

std::string ServerDsnLines()
{
    if (CurrentBackend() == Backend::Mariadb)
        return "Driver=MariaDB Unicode\nServer=" + ServerSetting("HOST") + "\nPort=" + ServerSetting("PORT") +
               "\nDatabase=" + ServerSetting("DATABASE") + "\n";
    // The PostgreSQL driver names the host key Servername, where MariaDB's uses Server.
    return "Driver=PostgreSQL Unicode\nServername=" + ServerSetting("HOST") +
           "\nPort=" + ServerSetting("PORT") + "\nDatabase=" + ServerSetting("DATABASE") + "\n";
}

std::string RelayedServerDsnLines()
{
    const std::string port = "Port=" + ServerSetting("PORT") + "\n";
    std::string relayed = ServerDsnLines();
    // Only the port line changes: with PORT 5432, "Port=5432\n" becomes "Port=" plus the relay's
    // own port. The search relies on ServerDsnLines() always writing that exact line.
    relayed.replace(relayed.find(port), port.size(), "Port=" + std::to_string(TestRelay().port()) + "\n");
    return relayed;
}

LinkRelay &TestRelay()
{
    // std::stoi throws when PORT is empty or not a number, so asking for the relay without a
    // server port fails at once. The relay is never deleted and lives until the process ends.
    static LinkRelay *const relay = new LinkRelay(std::stoi(ServerSetting("PORT")));
    return *relay;
}

std::string ProgramBoundsDsnLines()
{
    // With TestBound 2 this yields "LoginTimeout=2\nQueryTimeout=2\n" and nothing else.
    const std::string bound = std::to_string(TestBound);
    return "LoginTimeout=" + bound + "\nQueryTimeout=" + bound + "\n";
}

std::string BoundedDsnLines()
{
    // With TestBound 2, SQLite gets Timeout=1000 (milliseconds), so its wait of about twice that
    // lands near the 2-second bound.
    const std::string bound = std::to_string(TestBound);
    std::string lines = "LoginTimeout=" + bound + "\nQueryTimeout=" + bound + "\n";
    // SQLite's driver takes its busy timeout from its own attribute alone, in milliseconds, and
    // waits about twice that for a locked file: half the bound answers within it.
    if (CurrentBackend() == Backend::Sqlite)
        lines += "Timeout=" + std::to_string(TestBound * 500) + "\n";
    // MariaDB's driver gets its own connect, read and write timeouts at the same 2 seconds.
    if (CurrentBackend() == Backend::Mariadb)
        lines += "CONN_TIMEOUT=" + bound + "\nREAD_TIMEOUT=" + bound + "\nWRITE_TIMEOUT=" + bound + "\n";
    return lines;
}

std::string SweepDsnLines()
{
    // SQLite's driver waits about twice its Timeout for a locked file: nothing else writes it
    // during a sweep, so a wait means a lock left behind.
    std::string lines = "LoginTimeout=5\nQueryTimeout=5\n";
    // Timeout=250 ms makes a leftover lock show as a wait of about half a second, well under the
    // 5-second statement bound.
    if (CurrentBackend() == Backend::Sqlite)
        lines += "Timeout=250\n";
    return lines;
}

namespace TestDb {

std::string UserName()
{
    // Empty on SQLite whatever the environment holds, so fixtureDb() and
    // WriteDatabaseCredentials() send no login there.
    return ServerBackend() ? ServerSetting("USER") : std::string();
}

std::string Password()
{
    return ServerBackend() ? ServerSetting("PASSWORD") : std::string();
}

void Close()
{
    // The next fixtureDb() call opens it afresh, with the login read again.
    fixtureConnection().close();
}

void Reset()
{
    if (CurrentBackend() == Backend::Sqlite) {
        // Closed first so the fixture no longer holds the file it is about to delete.
        Close();
        const QString file = QString::fromLocal8Bit(qgetenv("ARVSET_TEST_SQLITE_FILE"));
        // breakDatabase() may have left a folder at this path, which QFile::remove alone would not
        // remove.
        if (QFileInfo(file).isDir())
            QDir(file).removeRecursively();
        QFile::remove(file);
        return;
    }
    if (CurrentBackend() == Backend::Postgres) {
        // A test's event trigger would refuse the drops below.
        Exec("drop event trigger if exists arvset_guard");
        // The trigger goes first: while it exists it would refuse the function's drop too.
        Exec("drop function if exists arvset_refuse");
    }
    // "if exists" makes the list safe on a fresh database. A table missing from it outlives Reset.
    for (const char *table : {"av_ini", "sysopr", "cardsext", "cardext", "guarded", "longtexts"})
        Exec(std::string("drop table if exists ") + table);
}

void CreateSchema()
{
    // Statements run in order, and the first failure throws with its SQL text.
    for (const std::string &statement : ProductSchemaStatements())
        Exec(statement);
}

void Exec(const std::string &sql, const std::vector<std::string> &values)
{
    run(sql, values, 0);
}

std::vector<std::vector<std::string>> Query(const std::string &sql, const std::vector<std::string> &values)
{
    std::vector<std::vector<std::string>> rows;
    for (const std::vector<OdbcValue> &read : run(sql, values, OdbcSession::AllRows).rows) {
        std::vector<std::string> row;
        for (const OdbcValue &value : read) {
            // A value the session could not read ends the query as a failure, rather than turning
            // up as text in the row.
            if (!value.unreadable.isEmpty())
                throw std::runtime_error("test database: " + sql + ": " + FromQString(value.unreadable));
            // NULL becomes "<NULL>", so a null and an empty string never compare equal in a test.
            row.push_back(value.isNull ? "<NULL>" : FromQString(value.text));
        }
        rows.push_back(row);
    }
    return rows;
}

bool TableExists(const std::string &name)
{
    // The engine's catalogue, not the program's way of finding a table.
    switch (CurrentBackend()) {
    case Backend::Postgres:
        // Names compare case-insensitively, and only within the session's current schema.
        return !Query("select 1 from information_schema.tables where lower(table_name) = lower(?) and "
                      "table_schema = current_schema()",
                      {name})
                    .empty();
    case Backend::Mariadb:
        // On MariaDB the schema is the connected database.
        return !Query("select 1 from information_schema.tables where lower(table_name) = lower(?) and "
                      "table_schema = database()",
                      {name})
                    .empty();
    case Backend::Sqlite:
        break;
    }
    // Only type 'table' counts on SQLite, so a view of the same name is not reported.
    return !Query("select 1 from sqlite_master where type = 'table' and lower(name) = lower(?)", {name})
                .empty();
}

std::vector<std::string> Columns(const std::string &table)
{
    // Takes its argument by value and casts each char to unsigned char, since std::tolower on a
    // negative char is undefined.
    const auto lower = [](std::string text) {
        for (char &c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::vector<std::string> columns;
    if (CurrentBackend() == Backend::Sqlite) {
        // cid, name, type as declared, ...
        for (const auto &row : Query("pragma table_info(" + table + ")"))
            columns.push_back(lower(row[1] + " " + row[2]));
        // The declared type already carries its width, so a char(12) column yields "staff_number
        // char(12)".
        return columns;
    }
    const std::string schema = CurrentBackend() == Backend::Postgres ? "current_schema()" : "database()";
    for (const auto &row : Query("select column_name, data_type, character_maximum_length from "
                                 "information_schema.columns where lower(table_name) = lower(?) and "
                                 "table_schema = " +
                                     schema + " order by ordinal_position",
                                 {table})) {
        // PostgreSQL reports "character" where SQLite declares "char", so both end up as "name
        // char(12)". A column without a maximum length comes out with "(<NULL>)".
        const std::string type = lower(row[1]) == "character" ? "char" : lower(row[1]);
        columns.push_back(lower(row[0]) + " " + type + "(" + row[2] + ")");
    }
    return columns;
}

std::vector<std::string> OptionRows()
{
    std::vector<std::string> rows;
    for (const auto &row : Query("select i_user, i_group, i_entry, i_value from av_ini"))
        rows.push_back(row[0] + "/" + row[1] + "/" + row[2] + "=" + row[3]);
    // Sorted so that comparisons ignore the order the engine returns rows in. Each row reads
    // user/group/entry=value, for example "-/Cards/UserField2=Before".
    std::sort(rows.begin(), rows.end());
    return rows;
}

void AddOperator(const std::string &userId, const std::string &storedPassword)
{
    // The password is stored exactly as passed: WindowTest passes Kestrin's already encoded and
    // Arvola's as plain text.
    Exec("insert into sysopr (userid, Password) values (?, ?)", {userId, storedPassword});
}

} // namespace TestDb

void WriteDatabaseCredentials(const ProgramFolder &folder)
{
    // SQLite needs no login, so no credential file is written there.
    if (ServerBackend())
        WriteCredentialFile(folder.path("Kestrin.tab"), TestDb::UserName(), TestDb::Password());
}
