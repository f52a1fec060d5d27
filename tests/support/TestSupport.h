#pragma once

#include "LinkRelay.h"
#include "OdbcSession.h"
#include "StoreSupport.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

// The database engine this test executable runs against; the same tests are built once per engine.
enum class Backend { Sqlite, Postgres, Mariadb };
Backend CurrentBackend();
const char *BackendName();
// True on an engine that runs as a server of its own (started by scripts/test for the run).
inline bool ServerBackend()
{
    return CurrentBackend() != Backend::Sqlite;
}
// A setting of the run's server from scripts/test: ARVSET_TEST_PG_<what> on PostgreSQL,
// ARVSET_TEST_MARIADB_<what> on MariaDB (HOST, PORT, DATABASE, USER, PASSWORD, STOP, START).
std::string ServerSetting(const char *what);
// How the server words a refused login.
inline const char *RefusedLoginText()
{
    return CurrentBackend() == Backend::Mariadb ? "Access denied for user" : "password authentication failed";
}
// The lines of an odbc.ini section that reach the run's server, without any login.
std::string ServerDsnLines();

// The relay between "Bounded" and the run's server, in Forward mode unless a test says otherwise
// (a test that changes it puts it back). Made on first use; not on SQLite.
LinkRelay &TestRelay();
// Puts the relay in a mode while it lives, and back in Forward mode however the test ends.
class ScopedRelayMode
{
public:
    explicit ScopedRelayMode(LinkRelay::Mode mode) { TestRelay().setMode(mode); }
    ~ScopedRelayMode() { TestRelay().setMode(LinkRelay::Mode::Forward); }
    ScopedRelayMode(const ScopedRelayMode &) = delete;
    ScopedRelayMode &operator=(const ScopedRelayMode &) = delete;
};
// ServerDsnLines() with the relay's port: the link goes through TestRelay().
std::string RelayedServerDsnLines();
// Set for a test program whose "Kestrin" goes through the relay with the program's low bounds alone,
// so that the window meets a link that misbehaves; the tests' own connection ("Fixture") never does.
constexpr const char *KestrinRelayedVariable = "ARVSET_TEST_KESTRIN_RELAYED";
// Set for a test program whose "Kestrin" and "Fixture" name the run's PostgreSQL primary and its
// standby, the standby first, and ask for the one that takes writes; "Primary" and "Standby" reach
// one server each, and "SilentFirst" lists two listeners that never answer before the primary.
constexpr const char *KestrinPairVariable = "ARVSET_TEST_KESTRIN_PAIR";
// The silent listeners "SilentFirst" lists.
constexpr int SilentListenerCount = 2;
// Set for the fault sweep's test program: "Kestrin" has the bounds of SweepDsnLines() and, on a
// server, a login of its own (a start without a credential file opens it too).
constexpr const char *KestrinSweepVariable = "ARVSET_TEST_KESTRIN_SWEEP";
// The sweep's bounds as odbc.ini lines: the program's and SQLite's wait for a locked file.
std::string SweepDsnLines();
// The seconds "Bounded" gives the opening and each statement.
constexpr int TestBound = 2;
// The bounds of "Bounded" as odbc.ini lines: the program's own, and those of the drivers that
// take no other (MariaDB's, and SQLite's for a locked file).
std::string BoundedDsnLines();
// The program's bounds alone, as odbc.ini lines: no driver's own timeout helps there.
std::string ProgramBoundsDsnLines();
// "SplitBounds" reaches the server through the relay with the program's bounds alone: TestBound
// seconds for the opening, SplitQueryBound for each statement, so that a wait tells which it kept.
constexpr int SplitQueryBound = 8;

// DSNs of the per-process odbc.ini: "Kestrin" and "Arvola" reach the test database; "Kestrin"
// needs the credentials of a credential file on a server, "Arvola" carries its own. The tests'
// own connection uses "Fixture", which reaches the same database directly.
namespace TestDb {

// The engine the test database runs on, as a session names it.
inline OdbcEngine Engine()
{
    switch (CurrentBackend()) {
    case Backend::Postgres:
        return OdbcEngine::Postgres;
    case Backend::Mariadb:
        return OdbcEngine::Mariadb;
    case Backend::Sqlite:
        break;
    }
    return OdbcEngine::Sqlite;
}

// Credentials the server asks for (empty on SQLite, which asks for none).
std::string UserName();
std::string Password();

// Drops every table the program touches (or removes the SQLite file), for a fresh start.
void Reset();
// Creates the product tables from the schema file.
void CreateSchema();
void Exec(const std::string &sql, const std::vector<std::string> &values = {});
// Rows of a select, each column as text ("<NULL>" for NULL).
std::vector<std::vector<std::string>> Query(const std::string &sql,
                                            const std::vector<std::string> &values = {});
bool TableExists(const std::string &name);
// The columns of a table as the engine's catalogue lists them, in order, each as
// "name char(width)" in lower case.
std::vector<std::string> Columns(const std::string &table);
// Every av_ini row as "group/entry=value", sorted, for comparing whole tables.
std::vector<std::string> OptionRows();
void AddOperator(const std::string &userId, const std::string &storedPassword);
void Close();

} // namespace TestDb

// Runs the test program's tests on the engine it is built for, with an odbc.ini of its own that
// names the data sources above (written before the first connection: the ODBC driver manager
// reads it once per process, so tests cannot switch data sources later).
int RunDatabaseTests(int &argc, char **argv);

// Writes a credential file for the test database's user (on a server, its password).
void WriteDatabaseCredentials(const ProgramFolder &folder);
