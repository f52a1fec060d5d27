#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

// A test name for a case of a table: its index and the letters and digits of its text.
// Case structs print as their name (a PrintTo beside each), so test names and failure reports
// never show a password a case holds.
std::string TestCaseName(std::size_t index, const std::string &text);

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

// DSNs of the per-process odbc.ini: "Kestrin" and "Arvola" reach the test database; "Kestrin"
// needs the credentials of a credential file on a server, "Arvola" carries its own.
namespace TestDb {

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

// A fresh program directory for one test.
class ProgramFolder
{
public:
    ProgramFolder();
    ~ProgramFolder();
    std::string dir() const; // with a trailing "/"
    std::string path(const std::string &name) const { return dir() + name; }
    void write(const std::string &name, const std::string &bytes) const;
    std::string read(const std::string &name) const;
    bool exists(const std::string &name) const;
    // The log's lines without their time stamps.
    std::vector<std::string> logMessages() const;
    // Writes a credential file for the test database's user (on a server, its password).
    void writeDatabaseCredentials() const;

private:
    QTemporaryDir m_dir;
};

// A fresh program folder that the store functions using ProgramDir work in.
class ProgramDirTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    ProgramFolder folder;
};

// Makes a file or folder unwritable, also for root (immutable flag), until the guard goes.
class ReadOnlyGuard
{
public:
    explicit ReadOnlyGuard(std::string path);
    ~ReadOnlyGuard();
    ReadOnlyGuard(const ReadOnlyGuard &) = delete;
    ReadOnlyGuard &operator=(const ReadOnlyGuard &) = delete;

private:
    std::string m_path;
    bool m_immutable = false;
};

// A small file system (64 KiB tmpfs) mounted over a folder while the guard lives, so that it can
// be filled up. Mounting needs root, as in CI.
class SmallDisk
{
public:
    explicit SmallDisk(const std::string &dir);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool mounted() const { return m_mounted; }
    // Writes a file "filler" until the disk is full.
    void fill() const;

private:
    std::string m_dir;
    bool m_mounted = false;
};

// Records every message box while it lives.
class MessageBoxes
{
public:
    MessageBoxes();
    ~MessageBoxes();
    QStringList texts;
    QStringList captions;
    void clear()
    {
        texts.clear();
        captions.clear();
    }
};
