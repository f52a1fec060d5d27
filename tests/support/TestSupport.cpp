#include "TestSupport.h"

#include "Database.h"
#include "MessageBox.h"
#include "ProgramDir.h"
#include "Provision.h"
#include "Records.h"
#include "Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString FixtureConnection = QStringLiteral("test-fixture");

QSqlDatabase fixtureDb()
{
    if (QSqlDatabase::contains(FixtureConnection)) {
        QSqlDatabase db = QSqlDatabase::database(FixtureConnection, false);
        if (db.isOpen())
            return db;
    }
    QSqlDatabase db = QSqlDatabase::contains(FixtureConnection)
                          ? QSqlDatabase::database(FixtureConnection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QODBC"), FixtureConnection);
    db.setDatabaseName(QStringLiteral("Kestrin"));
    db.setUserName(ToQString(TestDb::UserName()));
    db.setPassword(ToQString(TestDb::Password()));
    if (!db.open())
        throw std::runtime_error("test database: " + FromQString(db.lastError().text()));
    return db;
}

QSqlQuery run(const std::string &sql, const std::vector<std::string> &values)
{
    QSqlQuery query(fixtureDb());
    if (!query.prepare(ToQString(sql)))
        throw std::runtime_error("test database: " + sql + ": " + FromQString(query.lastError().text()));
    // Bound as the program binds them: Qt's own binding adds a NUL to each text on some drivers.
    BoundTexts bound;
    bound.bind(query, values);
    if (!query.exec())
        throw std::runtime_error("test database: " + sql + ": " + FromQString(query.lastError().text()));
    return query;
}

std::string env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::string TestCaseName(std::size_t index, const std::string &text)
{
    std::string name = "case" + std::to_string(index) + "_";
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            name += c;
    }
    return name;
}

const char *BackendName()
{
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
    const char *prefix = CurrentBackend() == Backend::Mariadb ? "ARVSET_TEST_MARIADB_" : "ARVSET_TEST_PG_";
    return env((prefix + std::string(what)).c_str());
}

std::string ServerDsnLines()
{
    if (CurrentBackend() == Backend::Mariadb)
        return "Driver=MariaDB Unicode\nServer=" + ServerSetting("HOST") + "\nPort=" + ServerSetting("PORT") +
               "\nDatabase=" + ServerSetting("DATABASE") + "\n";
    return "Driver=PostgreSQL Unicode\nServername=" + ServerSetting("HOST") +
           "\nPort=" + ServerSetting("PORT") + "\nDatabase=" + ServerSetting("DATABASE") + "\n";
}

namespace TestDb {

std::string UserName()
{
    return ServerBackend() ? ServerSetting("USER") : std::string();
}

std::string Password()
{
    return ServerBackend() ? ServerSetting("PASSWORD") : std::string();
}

void Close()
{
    if (QSqlDatabase::contains(FixtureConnection)) {
        QSqlDatabase::database(FixtureConnection, false).close();
        QSqlDatabase::removeDatabase(FixtureConnection);
    }
}

void Reset()
{
    if (CurrentBackend() == Backend::Sqlite) {
        Close();
        const QString file = QString::fromLocal8Bit(qgetenv("ARVSET_TEST_SQLITE_FILE"));
        if (QFileInfo(file).isDir())
            QDir(file).removeRecursively();
        QFile::remove(file);
        return;
    }
    if (CurrentBackend() == Backend::Postgres) {
        // A test's event trigger would refuse the drops below.
        Exec("drop event trigger if exists arvset_guard");
        Exec("drop function if exists arvset_refuse");
    }
    for (const char *table : {"av_ini", "sysopr", "cardsext", "cardext", "guarded"})
        Exec(std::string("drop table if exists ") + table);
}

void CreateSchema()
{
    for (const std::string &statement : ProductSchemaStatements())
        Exec(statement);
}

void Exec(const std::string &sql, const std::vector<std::string> &values)
{
    run(sql, values);
}

std::vector<std::vector<std::string>> Query(const std::string &sql, const std::vector<std::string> &values)
{
    QSqlQuery query = run(sql, values);
    std::vector<std::vector<std::string>> rows;
    // Counted before the first row: on a current row, Qt's record reads every value.
    const int columns = query.record().count();
    while (query.next()) {
        std::vector<std::string> row;
        for (int i = 0; i < columns; ++i) {
            const QVariant value = ColumnText(query, i);
            row.push_back(value.isNull() ? "<NULL>" : FromQString(value.toString()));
        }
        rows.push_back(row);
    }
    return rows;
}

bool TableExists(const std::string &name)
{
    const QStringList tables = fixtureDb().tables();
    return std::any_of(tables.begin(), tables.end(), [&](const QString &table) {
        return table.compare(ToQString(name), Qt::CaseInsensitive) == 0;
    });
}

std::vector<std::string> Columns(const std::string &table)
{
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
        return columns;
    }
    const std::string schema = CurrentBackend() == Backend::Postgres ? "current_schema()" : "database()";
    for (const auto &row : Query("select column_name, data_type, character_maximum_length from "
                                 "information_schema.columns where lower(table_name) = lower(?) and "
                                 "table_schema = " +
                                     schema + " order by ordinal_position",
                                 {table})) {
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
    std::sort(rows.begin(), rows.end());
    return rows;
}

void AddOperator(const std::string &userId, const std::string &storedPassword)
{
    Exec("insert into sysopr (userid, Password) values (?, ?)", {userId, storedPassword});
}

} // namespace TestDb

ProgramFolder::ProgramFolder()
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder");
}

ProgramFolder::~ProgramFolder() = default;

std::string ProgramFolder::dir() const
{
    return FromQPath(m_dir.path()) + "/";
}

void ProgramFolder::write(const std::string &name, const std::string &bytes) const
{
    QFile file(ToQPath(path(name)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write fixture " + name);
    file.write(bytes.data(), qint64(bytes.size()));
}

std::string ProgramFolder::read(const std::string &name) const
{
    QFile file(ToQPath(path(name)));
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    return file.readAll().toStdString();
}

bool ProgramFolder::exists(const std::string &name) const
{
    return QFile::exists(ToQPath(path(name)));
}

std::vector<std::string> ProgramFolder::logMessages() const
{
    std::vector<std::string> messages;
    const std::string log = read("ARVSet.log");
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find("\r\n", start);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(start, end - start);
        // "dd/mm/yyyy hh:mm:ss " is 20 characters.
        messages.push_back(line.size() >= 20 ? line.substr(20) : line);
        start = end + 2;
    }
    return messages;
}

void ProgramFolder::writeDatabaseCredentials() const
{
    if (ServerBackend())
        WriteCredentialFile(path("Kestrin.tab"), TestDb::UserName(), TestDb::Password());
}

void ProgramDirTest::SetUp()
{
    ProgramDir = folder.dir();
}

void ProgramDirTest::TearDown()
{
    ProgramDir.clear();
}

ReadOnlyGuard::ReadOnlyGuard(std::string path) : m_path(std::move(path))
{
    struct stat info
    {
    };
    if (::stat(m_path.c_str(), &info) == 0)
        ::chmod(m_path.c_str(), info.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
    if (::geteuid() != 0)
        return;
    // Permissions do not stop root; the immutable flag does.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        throw std::runtime_error("cannot open " + m_path);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        m_immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    if (!m_immutable)
        throw std::runtime_error("cannot make " + m_path + " read-only for root");
}

ReadOnlyGuard::~ReadOnlyGuard()
{
    if (m_immutable) {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) {
            int flags = 0;
            if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            ::close(fd);
        }
    }
    struct stat info
    {
    };
    if (::stat(m_path.c_str(), &info) == 0)
        ::chmod(m_path.c_str(), info.st_mode | S_IWUSR);
}

SmallDisk::SmallDisk(const std::string &dir) : m_dir(dir)
{
    m_mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0;
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        ::umount2(m_dir.c_str(), MNT_DETACH);
}

void SmallDisk::fill() const
{
    std::ofstream filler(m_dir + "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
    }
}

MessageBoxes::MessageBoxes()
{
    SetMessageBoxRecorder([this](const QString &caption, const QString &text) {
        captions << caption;
        texts << text;
    });
}

MessageBoxes::~MessageBoxes()
{
    SetMessageBoxRecorder(nullptr);
}
