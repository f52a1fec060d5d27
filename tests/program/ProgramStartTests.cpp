#include "Records.h"
#include "TestSupport.h"
#include "Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <chrono>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The real program, started in a folder of its own with an ODBC configuration of its own.
class ProgramProcess : public ::testing::Test
{
protected:
    struct Ended
    {
        int status = -1;
        bool crashed = true;
        // Still running when the test ended it (runFor).
        bool wasRunning = false;
        qint64 pid = 0;
        // The lines of standard error that the program itself wrote ("ARVSet: ...").
        std::vector<std::string> ownLines;
        std::string standardError;
    };

    void SetUp() override
    {
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(ARVSET_EXECUTABLE), QString::fromStdString(folder.path("ARVSet"))));
    }

    void TearDown() override
    {
        // Writable again, so that the folder can be removed.
        ::chmod(folder.dir().c_str(), 0700);
    }

    // environment: variables set for the program (an empty value removes one), over the test's own
    // and the offscreen platform. Waits for the program to end by itself.
    Ended run(const std::string &odbcIni, const std::map<QString, QString> &environment = {})
    {
        return execute(odbcIni, environment, 0);
    }

    // As run, but the program is let run for that long and then ended, if it still runs.
    Ended runFor(int milliseconds, const std::string &odbcIni,
                 const std::map<QString, QString> &environment = {})
    {
        return execute(odbcIni, environment, milliseconds);
    }

    // Set before a run: the program is started by an operator who is not root (when the tests run as
    // root, as the account "nobody", for whom the folder and its files are what their modes say).
    bool asOperator = false;
    // Set before a run: the modes of odbc.ini and of the program folder (0: as they are).
    mode_t odbcIniMode = 0;
    mode_t folderMode = 0;
    // Set before a run: odbc.ini is the operator's own (when the tests run as root).
    bool operatorOwnsOdbcIni = false;

    // The log as the program names it: the full path of the folder it runs from.
    std::string logPath() const
    {
        return FromQString(QFileInfo(QString::fromStdString(folder.dir())).canonicalFilePath()) +
               "/ARVSet.log";
    }

    // A copy of the test database holding the product tables, in a folder every user may write, for
    // a program run by the operator.
    std::string sharedDatabase()
    {
        if (!m_shared.isValid())
            throw std::runtime_error("no temporary folder");
        TestDb::Reset();
        TestDb::CreateSchema();
        TestDb::Close();
        const QString copy = m_shared.filePath(QStringLiteral("product.db"));
        QFile::remove(copy);
        if (!QFile::copy(QString::fromLocal8Bit(qgetenv("ARVSET_TEST_SQLITE_FILE")), copy))
            throw std::runtime_error("cannot copy the test database");
        ::chmod(m_shared.path().toLocal8Bit().constData(), 0777);
        ::chmod(copy.toLocal8Bit().constData(), 0666);
        return FromQPath(copy);
    }

    // A failed start as the log and standard error show it: the start line, the "DB:" line (handed
    // back), the end line, status 1, and the one line on standard error with the logged reason
    // and where the log is.
    void expectFailedStart(const Ended &ended, std::string &dbLine) const
    {
        const auto log = folder.logMessages();
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[0], "--- Started 1.0.0.9");
        EXPECT_EQ(log[1].rfind("DB:", 0), 0u) << log[1];
        EXPECT_EQ(log[2], "--- End ---");
        EXPECT_FALSE(ended.crashed);
        EXPECT_EQ(ended.status, 1);
        EXPECT_EQ(ended.ownLines,
                  (std::vector<std::string>{"ARVSet: cannot open the data source \"Kestrin\": " +
                                            log[1].substr(3) + " (see " + logPath() + ")"}))
            << ended.standardError;
        dbLine = log[1];
    }

    // The system's data-source folder of these runs (ODBCSYSINI): the run's drivers, and no data
    // source unless a test writes one, so that the test's own file shadows none.
    std::string systemFolder()
    {
        if (!m_system.isValid())
            throw std::runtime_error("no temporary folder");
        const QString drivers = m_system.filePath(QStringLiteral("odbcinst.ini"));
        if (!QFile::exists(drivers)) {
            const QByteArray from = qgetenv("ODBCSYSINI");
            QFile::copy((from.isEmpty() ? QStringLiteral("/etc") : QString::fromLocal8Bit(from)) +
                            QStringLiteral("/odbcinst.ini"),
                        drivers);
            ::chmod(m_system.path().toLocal8Bit().constData(), 0755);
            ::chmod(drivers.toLocal8Bit().constData(), 0644);
        }
        return FromQPath(m_system.path()) + "/";
    }

    // The environment of a run: the folder's odbc.ini as the user's data-source file, the system's
    // of systemFolder().
    QProcessEnvironment odbcEnvironment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ODBCINI"), QString::fromStdString(folder.path("odbc.ini")));
        env.insert(QStringLiteral("ODBCSYSINI"), QString::fromStdString(systemFolder()).chopped(1));
        return env;
    }

    // The helper, copied into the folder, run as the program is (by the operator when asOperator
    // is set) on the same data-source files, with input on standard input.
    Ended runHelper(const QStringList &helperArguments, const QByteArray &input)
    {
        const QString helper = QString::fromStdString(folder.path("arvset-provision"));
        if (!QFile::exists(helper))
            QFile::copy(QStringLiteral(ARVSET_PROVISION), helper);
        QProcessEnvironment env = odbcEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        QString program = helper;
        QStringList arguments = helperArguments;
        if (asOperator && ::geteuid() == 0) {
            arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                    QStringLiteral("--clear-groups"), QStringLiteral("--"), helper} +
                        helperArguments;
            program = QStringLiteral("setpriv");
        }
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        process.write(input);
        process.closeWriteChannel();
        Ended ended;
        EXPECT_TRUE(process.waitForFinished(20000)) << "the helper did not end by itself";
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        ended.status = process.exitCode();
        ended.crashed = process.exitStatus() != QProcess::NormalExit;
        ended.standardError = process.readAllStandardError().toStdString();
        return ended;
    }

    ProgramFolder folder;

private:
    Ended execute(const std::string &odbcIni, const std::map<QString, QString> &environment, int runFor)
    {
        folder.write("odbc.ini", odbcIni);
        if (odbcIniMode != 0)
            ::chmod(folder.path("odbc.ini").c_str(), odbcIniMode);
        if (operatorOwnsOdbcIni && asOperator && ::geteuid() == 0)
            ::chown(folder.path("odbc.ini").c_str(), 65534, 65534);
        if (folderMode != 0)
            ::chmod(folder.dir().c_str(), folderMode);
        QProcess process;
        QProcessEnvironment env = odbcEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Qt's own messages go to standard error, not to a system journal.
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        QString program = QString::fromStdString(folder.path("ARVSet"));
        QStringList arguments;
        if (asOperator && ::geteuid() == 0) {
            arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                    QStringLiteral("--clear-groups"), QStringLiteral("--"), program};
            program = QStringLiteral("setpriv");
            // Qt wants a runtime folder of the user's own.
            const QString runtime = m_runtime.filePath(QStringLiteral("nobody"));
            QDir().mkpath(runtime);
            ::chown(runtime.toLocal8Bit().constData(), 65534, 65534);
            ::chmod(runtime.toLocal8Bit().constData(), 0700);
            ::chmod(m_runtime.path().toLocal8Bit().constData(), 0755);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        }
        for (const auto &[name, value] : environment) {
            if (value.isEmpty())
                env.remove(name);
            else
                env.insert(name, value);
        }
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        Ended ended;
        ended.pid = process.processId();
        if (runFor > 0) {
            ended.wasRunning = !process.waitForFinished(runFor);
            if (ended.wasRunning) {
                process.terminate();
                if (!process.waitForFinished(5000))
                    process.kill();
            }
        } else {
            EXPECT_TRUE(process.waitForFinished(20000)) << "the program did not end by itself";
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        ended.status = process.exitCode();
        ended.crashed = process.exitStatus() != QProcess::NormalExit;
        ended.standardError = process.readAllStandardError().toStdString();
        for (const QByteArray &line : QByteArray::fromStdString(ended.standardError).split('\n')) {
            if (line.startsWith("ARVSet: "))
                ended.ownLines.push_back(line.toStdString());
        }
        return ended;
    }

    QTemporaryDir m_shared;
    QTemporaryDir m_runtime;
    QTemporaryDir m_system;
};

TEST_F(ProgramProcess, missingDataSourceEndsTheProgramWithTheReasonAndStatusOne)
{
    const Ended ended = run("[Other]\nDriver=SQLite3\nDatabase=/nonexistent/x.db\n");
    std::string dbLine;
    ASSERT_NO_FATAL_FAILURE(expectFailedStart(ended, dbLine));
    EXPECT_EQ(dbLine, "DB:the data source \"Kestrin\" is in none of the data-source files read: " +
                          folder.path("odbc.ini") + " (named by ODBCINI) and " + systemFolder() +
                          "odbc.ini (the system's data-source file)");
}

// A server that accepts the connection and then says nothing: the start gives up at its bound and
// ends as a failed start does.
TEST_F(ProgramProcess, silentServerEndsTheStartAtTheBound)
{
    if (!ServerBackend())
        GTEST_SKIP() << "SQLite has no link";
    WriteDatabaseCredentials(folder);
    // The program's bounds alone: the driver's own (MariaDB's) would end the wait for it.
    const std::string odbcIni = "[Kestrin]\n" + RelayedServerDsnLines() + ProgramBoundsDsnLines();
    ScopedRelayMode silent(LinkRelay::Mode::Silent);
    const auto begun = std::chrono::steady_clock::now();
    const Ended ended = run(odbcIni);
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_GE(took, std::chrono::milliseconds(TestBound * 1000 - 200));
    EXPECT_LT(took, std::chrono::seconds(TestBound + 5));
    std::string dbLine;
    ASSERT_NO_FATAL_FAILURE(expectFailedStart(ended, dbLine));
    EXPECT_EQ(folder.read("ARVSet.log").find(TestDb::Password()), std::string::npos);
}

TEST_F(ProgramProcess, refusedCredentialsEndTheProgramWithoutShowingThePassword)
{
    if (!ServerBackend())
        GTEST_SKIP() << "SQLite takes any credentials";
    const std::string wrong = "Wr0ngPassw0rdForTheTest";
    WriteCredentialFile(folder.path("Kestrin.tab"), TestDb::UserName(), wrong);
    const Ended ended = run("[Kestrin]\n" + ServerDsnLines());
    const std::string log = folder.read("ARVSet.log");
    EXPECT_NE(log.find("DB:"), std::string::npos);
    EXPECT_NE(log.find(RefusedLoginText()), std::string::npos) << log;
    EXPECT_EQ(log.find(wrong), std::string::npos);
    EXPECT_EQ(folder.logMessages().back(), "--- End ---");
    EXPECT_EQ(ended.status, 1);
    ASSERT_EQ(ended.ownLines.size(), 1u) << ended.standardError;
    EXPECT_NE(ended.ownLines[0].find(RefusedLoginText()), std::string::npos) << ended.ownLines[0];
    // Where the refused login comes from, and how to renew it alone.
    std::string dir = logPath().substr(0, logPath().size() - std::string("/ARVSet.log").size());
    EXPECT_NE(ended.ownLines[0].find("; the database login comes from " + dir +
                                     "/Kestrin.tab; renew it with arvset-provision --dir " + dir +
                                     " --dsn Kestrin --db-user NAME (no --operator needed)"),
              std::string::npos)
        << ended.ownLines[0];
    EXPECT_EQ(ended.standardError.find(wrong), std::string::npos) << "the password is on standard error";
}

// The program folder is the operator's to read, not to write: the program says once that it
// keeps no log, and goes on.
TEST_F(ProgramProcess, aLogThatCannotBeWrittenIsSaidOnceAndTheStartGoesOn)
{
    if (ServerBackend())
        GTEST_SKIP() << "the folder's modes matter here, not the engine";
    const std::string database = sharedDatabase();
    asOperator = true;
    folderMode = 0555;
    // A data-source file the operator may write (see below), and no other user.
    odbcIniMode = 0644;
    operatorOwnsOdbcIni = true;
    const Ended ended = runFor(3000, "[Kestrin]\nDriver=SQLite3\nDatabase=" + database + "\n");
    EXPECT_TRUE(ended.wasRunning) << ended.standardError;
    EXPECT_EQ(ended.ownLines,
              (std::vector<std::string>{"ARVSet: cannot write the log " + logPath() +
                                        " (Permission denied); the program goes on without it"}))
        << ended.standardError;
    EXPECT_FALSE(folder.exists("ARVSet.log"));
}

TEST_F(ProgramProcess, aFailedStartWithoutItsLogSendsTheReaderToNoLog)
{
    asOperator = true;
    folderMode = 0555;
    const Ended ended = run("[Other]\nDriver=SQLite3\nDatabase=/nonexistent/x.db\n");
    EXPECT_EQ(ended.status, 1);
    ASSERT_EQ(ended.ownLines.size(), 2u) << ended.standardError;
    EXPECT_EQ(ended.ownLines[0].rfind("ARVSet: cannot write the log " + logPath() + " (", 0), 0u)
        << ended.ownLines[0];
    EXPECT_EQ(ended.ownLines[1],
              "ARVSet: cannot open the data source \"Kestrin\": the data source \"Kestrin\" is "
              "in none of the data-source files read: " +
                  folder.path("odbc.ini") + " (named by ODBCINI) and " + systemFolder() +
                  "odbc.ini (the system's data-source file)");
}

struct DataSourceFileCase
{
    const char *name;
    mode_t mode;
    bool operatorOwns;
    bool starts;
    const char *reason; // after the file's path, when the start is refused
    friend void PrintTo(const DataSourceFileCase &c, std::ostream *os) { *os << c.name; }
};

class ProgramDataSourceFile : public ProgramProcess, public ::testing::WithParamInterface<DataSourceFileCase>
{
};

// unixODBC reads the driver's settings from the user's data-source file only when the user may
// write that file; otherwise the driver would start without them (SQLite on an empty temporary
// database). A file other users may write could name any driver library. The start names the
// file instead.
TEST_P(ProgramDataSourceFile, isReadOnlyWhenTheOperatorMayWriteIt)
{
    if (ServerBackend())
        GTEST_SKIP() << "the driver manager's rule, the same on every engine";
    const DataSourceFileCase c = GetParam();
    const std::string database = sharedDatabase();
    asOperator = true;
    // The log is written; the sticky bit keeps each user to its own entries, so the folder still
    // holds no file another user could replace.
    folderMode = 01777;
    odbcIniMode = c.mode;
    operatorOwnsOdbcIni = c.operatorOwns;
    const Ended ended = runFor(3000, "[Kestrin]\nDriver=SQLite3\nDatabase=" + database + "\n");
    if (c.starts) {
        EXPECT_TRUE(ended.wasRunning) << ended.standardError;
        EXPECT_TRUE(ended.ownLines.empty()) << ended.standardError;
        return;
    }
    EXPECT_FALSE(ended.wasRunning);
    EXPECT_EQ(ended.status, 1);
    std::string after = c.reason;
    if (const std::size_t at = after.find("%s"); at != std::string::npos)
        after.replace(at, 2, folder.path("odbc.ini"));
    const std::string reason = "the " +
                               std::string(c.mode & 022 ? "data-source file " : "data source is in ") +
                               folder.path("odbc.ini") + " (named by ODBCINI)" + after;
    EXPECT_EQ(ended.ownLines, (std::vector<std::string>{"ARVSet: cannot open the data source \"Kestrin\": " +
                                                        reason + " (see " + logPath() + ")"}))
        << ended.standardError;
    const auto log = folder.logMessages();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "DB:" + reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramDataSourceFile,
    ::testing::Values(DataSourceFileCase{"writable", 0644, true, true, ""},
                      DataSourceFileCase{"readOnly", 0444, false, false,
                                         ", which unixODBC ignores because this user "
                                         "may not write it"},
                      DataSourceFileCase{"writableByOthers", 0666, true, false,
                                         " may be changed by its group and by others, "
                                         "who could name a driver of their own in it; run "
                                         "\"chmod go-w %s\""},
                      DataSourceFileCase{"writableByItsGroup", 0664, true, false,
                                         " may be changed by its group, "
                                         "who could name a driver of their own in it; run "
                                         "\"chmod go-w %s\""}),
    [](const auto &info) { return std::string(info.param.name); });

// The helper checks the data source as the program does: a data-source file the one refuses, the
// other refuses with the same text, both run by an operator who is not root; neither changes the
// database nor makes one.
struct SharedRefusalCase
{
    const char *name;
    std::string userFile;   // the operator's odbc.ini; "%s" the folder, "{db}" the shared database
    mode_t mode;            // of that file
    std::string systemFile; // the system's odbc.ini, "" for none
    std::string reason;     // "%s" the folder, "{system}" the system's folder
    std::string note;       // what ends the reason: a user's file that shadows the system's, "" for none
    friend void PrintTo(const SharedRefusalCase &c, std::ostream *os) { *os << c.name; }
};

class ProgramAndHelper : public ProgramProcess, public ::testing::WithParamInterface<SharedRefusalCase>
{
protected:
    std::string filled(std::string text, const std::string &database)
    {
        const std::map<std::string, std::string> values = {
            {"%s", folder.dir()}, {"{db}", database}, {"{system}", systemFolder()}};
        for (const auto &[name, value] : values)
            for (std::size_t at; (at = text.find(name)) != std::string::npos;)
                text.replace(at, name.size(), value);
        return text;
    }
};

TEST_P(ProgramAndHelper, refuseTheSameDataSourceFileWithTheSameText)
{
    if (ServerBackend())
        GTEST_SKIP() << "the data-source files' rules, the same on every engine";
    const SharedRefusalCase c = GetParam();
    const std::string database = sharedDatabase();
    const auto bytesOf = [](const std::string &path) {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };
    const std::string databaseBefore = bytesOf(database);
    asOperator = true;
    folderMode = 01777; // the log is written; no one replaces another's file
    odbcIniMode = c.mode;
    // A file the operator may write is the operator's own.
    operatorOwnsOdbcIni = (c.mode & 0200) != 0;
    if (!c.systemFile.empty()) {
        const std::string system = systemFolder() + "odbc.ini";
        QFile file(QString::fromStdString(system));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(filled(c.systemFile, database)));
        file.close();
        ::chmod(system.c_str(), 0644);
    }
    const std::string note = filled(c.note, database);
    const std::string reason = filled(c.reason, database) + (note.empty() ? "" : "; " + note);

    const Ended program = run(filled(c.userFile, database));
    EXPECT_EQ(program.status, 1);
    EXPECT_EQ(program.ownLines,
              (std::vector<std::string>{"ARVSet: cannot open the data source \"Kestrin\": " + reason +
                                        " (see " + logPath() + ")"}))
        << program.standardError;
    const auto log = folder.logMessages();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "DB:" + reason);

    const Ended helper =
        runHelper({QStringLiteral("--dir"), QString::fromStdString(folder.dir()), QStringLiteral("--dsn"),
                   QStringLiteral("Kestrin"), QStringLiteral("--operator"), QStringLiteral("CLERK")},
                  "Clerk-pw\n");
    EXPECT_EQ(helper.status, 1) << helper.standardError;
    EXPECT_EQ(helper.standardError,
              "arvset-provision: Cannot use data source 'Kestrin': " + reason + "; nothing was changed.\n");
    EXPECT_TRUE(bytesOf(database) == databaseBefore) << "the database was changed";
    EXPECT_FALSE(folder.exists("typo.db"));
    EXPECT_FALSE(folder.exists("Kestrin.tab"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramAndHelper,
    ::testing::Values(
        SharedRefusalCase{
            "userFileTheOperatorMayNotWrite", "[Kestrin]\nDriver=SQLite3\nDatabase={db}\n", 0444, "",
            "the data source is in %sodbc.ini (named by ODBCINI), which unixODBC ignores because "
            "this user may not write it",
            ""},
        SharedRefusalCase{"mistypedDatabaseFile", "[Kestrin]\nDriver=SQLite3\nDatabase=%stypo.db\n", 0644, "",
                          "the SQLite database file %stypo.db (Database= in %sodbc.ini) does not exist (the "
                          "program creates none): check the path there; arvset-provision --create-database "
                          "makes a new database",
                          ""},
        SharedRefusalCase{
            "userFileOthersMayWrite", "[Kestrin]\nDriver=SQLite3\nDatabase={db}\n", 0666, "",
            "the data-source file %sodbc.ini (named by ODBCINI) may be changed by its group and "
            "by others, who could name a driver of their own in it; run \"chmod go-w "
            "%sodbc.ini\"",
            ""},
        SharedRefusalCase{"noSuchDataSource", "[Other]\nDriver=SQLite3\nDatabase={db}\n", 0644, "",
                          "the data source \"Kestrin\" is in none of the data-source files read: %sodbc.ini "
                          "(named by ODBCINI) and {system}odbc.ini (the system's data-source file)",
                          ""},
        SharedRefusalCase{"userFileShadowsTheSystems", "[Kestrin]\nDriver=SQLite3\nDatabase=%stypo.db\n",
                          0644, "[Kestrin]\nDriver=SQLite3\nDatabase={db}\n",
                          "the SQLite database file %stypo.db (Database= in %sodbc.ini) does not exist (the "
                          "program creates none): check the path there; arvset-provision --create-database "
                          "makes a new database",
                          "the data source \"Kestrin\" is read from %sodbc.ini, which takes the place of the "
                          "one in {system}odbc.ini"}),
    [](const auto &info) { return std::string(info.param.name); });

struct SqlitePathCase
{
    const char *name;
    std::string dataSource; // lines after [Kestrin]; "%s" stands for the program folder
    std::string reason;     // "%s" as above
    friend void PrintTo(const SqlitePathCase &c, std::ostream *os) { *os << c.name; }
};

class ProgramSqlitePath : public ProgramProcess, public ::testing::WithParamInterface<SqlitePathCase>
{
protected:
    std::string inFolder(std::string text) const
    {
        for (std::size_t at; (at = text.find("%s")) != std::string::npos;)
            text.replace(at, 2, folder.dir());
        return text;
    }
};

// A mistake in the database file's path is named; the program never creates a database.
TEST_P(ProgramSqlitePath, isNamedAndCreatesNoDatabase)
{
    if (ServerBackend())
        return;
    const SqlitePathCase c = GetParam();
    const Ended ended = run("[Kestrin]\n" + inFolder(c.dataSource));
    const std::string reason = inFolder(c.reason);
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.ownLines, (std::vector<std::string>{"ARVSet: cannot open the data source \"Kestrin\": " +
                                                        reason + " (see " + logPath() + ")"}))
        << ended.standardError;
    const auto log = folder.logMessages();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "DB:" + reason);
    EXPECT_FALSE(folder.exists("typo.db"));
    EXPECT_FALSE(folder.exists("nowhere"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramSqlitePath,
    ::testing::Values(
        SqlitePathCase{
            "missingFile", "Driver=SQLite3\nDatabase=%stypo.db\n",
            "the SQLite database file %stypo.db (Database= in %sodbc.ini) does not exist (the program "
            "creates none): check the path there; arvset-provision --create-database makes a new "
            "database"},
        SqlitePathCase{
            "missingFileDriverByPath",
            "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\nDatabase=%stypo.db\n",
            "the SQLite database file %stypo.db (Database= in %sodbc.ini) does not exist (the program "
            "creates none): check the path there; arvset-provision --create-database makes a new "
            "database"},
        SqlitePathCase{"missingFolder", "Driver=SQLite3\nDatabase=%snowhere/product.db\n",
                       "the folder %snowhere of the SQLite database file %snowhere/product.db (Database= in "
                       "%sodbc.ini) does not exist"},
        SqlitePathCase{"noDatabase", "Driver=SQLite3\n",
                       "the data source in %sodbc.ini names no SQLite database file (no Database= setting)"}),
    [](const auto &info) { return std::string(info.param.name); });

// Started from the menu, the program has no terminal: with a display, a failed start shows its
// reason in a box and ends when the box is closed, with the log and standard error as without one.
class ProgramOnDisplay : public ProgramProcess
{
protected:
    void TearDown() override
    {
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.kill();
            m_xvfb.waitForFinished();
        }
        ProgramProcess::TearDown();
    }

    // Starts Xvfb on a display number of its choosing; empty when it cannot.
    QString startXvfb()
    {
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-r"),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1280x1024x24")});
        QByteArray number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!number.contains('\n') && std::chrono::steady_clock::now() < deadline &&
               m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.waitForReadyRead(100);
            number += m_xvfb.readAllStandardOutput();
        }
        return number.contains('\n') ? QStringLiteral(":") + QString::fromLatin1(number.trimmed())
                                     : QString();
    }

    static QString xdotool(const QString &display, const QStringList &arguments)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(5000)) {
            tool.kill();
            tool.waitForFinished();
            return QString();
        }
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }

    // The caption of each window of the process that is shown now.
    static std::map<QString, QString> shownWindows(const QString &display, qint64 pid)
    {
        std::map<QString, QString> windows;
        const QString ids = xdotool(display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--pid"), QString::number(pid)});
        for (const QString &id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            windows[id] = xdotool(display, {QStringLiteral("getwindowname"), id});
        return windows;
    }

    QProcess m_xvfb;
};

TEST_F(ProgramOnDisplay, aFailedStartShowsItsReasonInABoxUntilItIsClosed)
{
    if (ServerBackend())
        GTEST_SKIP() << "the start's failure, the same on every engine";
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    const QString display = startXvfb();
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    folder.write("odbc.ini", "[Kestrin]\nDriver=SQLite3\nDatabase=" + folder.path("typo.db") + "\n");
    QProcessEnvironment env = odbcEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QString::fromStdString(folder.path("ARVSet")), {});
    ASSERT_TRUE(program.waitForStarted(5000));

    // The box, captioned with the application title, and no window of the program behind it.
    QString box;
    std::map<QString, QString> windows;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (box.isEmpty() && program.state() != QProcess::NotRunning &&
           std::chrono::steady_clock::now() < deadline) {
        program.waitForFinished(100);
        windows = shownWindows(display, program.processId());
        for (const auto &[id, caption] : windows)
            if (caption == QStringLiteral("Arvset"))
                box = id;
    }
    ASSERT_FALSE(box.isEmpty()) << "no box was shown; the program "
                                << (program.state() == QProcess::NotRunning ? "ended" : "runs") << "\n"
                                << program.readAllStandardError().toStdString();
    EXPECT_EQ(windows.size(), 1u) << "the window stays on the screen behind the box";
    // It waits for its OK.
    EXPECT_FALSE(program.waitForFinished(1000)) << "the program ended without the box being closed";
    xdotool(display, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
    xdotool(display, {QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(program.waitForFinished(10000)) << "closing the box did not end the program";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);

    const std::string reason = "the SQLite database file " + folder.path("typo.db") + " (Database= in " +
                               folder.path("odbc.ini") +
                               ") does not exist (the program creates none): check the path there; "
                               "arvset-provision --create-database makes a new database";
    const auto log = folder.logMessages();
    EXPECT_EQ(log, (std::vector<std::string>{"--- Started 1.0.0.9", "DB:" + reason, "--- End ---"}));
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_NE(errors.find("ARVSet: cannot open the data source \"Kestrin\": " + reason + " (see " +
                          logPath() + ")\n"),
              std::string::npos)
        << errors;
    EXPECT_FALSE(folder.exists("typo.db"));
}

// Held back while the platform is set up, its messages come out once it is.
TEST_F(ProgramProcess, thePlatformsMessagesComeOutWhenItIsSetUp)
{
    const Ended ended =
        run("[Other]\n", {{QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qpa.plugin.debug=true")}});
    EXPECT_NE(ended.standardError.find("qt.qpa.plugin: Successfully loaded Qt platform plugin \"offscreen\""),
              std::string::npos)
        << ended.standardError;
    EXPECT_EQ(ended.ownLines.size(), 1u) << ended.standardError;
}

// A driver that brings the process down while connecting (registered in an odbcinst.ini of the
// test's own) finds the start already in the log.
TEST_F(ProgramProcess, driverThatAbortsWhileConnectingLeavesTheStartLine)
{
    ProgramFolder drivers;
    drivers.write("odbcinst.ini", "[Aborting]\nDriver=" ARVSET_ABORTING_DRIVER "\n");
    const Ended ended = run("[Kestrin]\nDriver=Aborting\n",
                            {{QStringLiteral("ODBCSYSINI"), QString::fromStdString(drivers.dir())}});
    EXPECT_TRUE(ended.crashed || ended.status != 0) << "the driver did not end the program";
    const auto log = folder.logMessages();
    ASSERT_FALSE(log.empty()) << "no log line";
    EXPECT_EQ(log[0], "--- Started 1.0.0.9");
}

struct PlatformCase
{
    const char *name;
    const char *platform;
    const char *display;
    const char *cause; // what the line on standard error names
    friend void PrintTo(const PlatformCase &c, std::ostream *os) { *os << c.name; }
};

class ProgramWithoutWindow : public ProgramProcess, public ::testing::WithParamInterface<PlatformCase>
{
};

// Qt itself refuses the start before the window exists: the program still ends with its own
// line and status 1 rather than an abort.
TEST_P(ProgramWithoutWindow, endsWithTheReasonAndStatusOne)
{
    const PlatformCase c = GetParam();
    WriteDatabaseCredentials(folder);
    const Ended ended = run("", {{QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(c.platform)},
                                 {QStringLiteral("DISPLAY"), QString::fromLatin1(c.display)}});
    EXPECT_FALSE(ended.crashed) << ended.standardError;
    EXPECT_EQ(ended.status, 1);
    ASSERT_EQ(ended.ownLines.size(), 1u) << ended.standardError;
    EXPECT_EQ(ended.ownLines[0].rfind("ARVSet: cannot create the window: ", 0), 0u) << ended.ownLines[0];
    EXPECT_NE(ended.ownLines[0].find(c.cause), std::string::npos) << ended.ownLines[0];
    // The program's line alone: neither Qt's advice to reinstall nor the platform's own warnings,
    // whose cause the line already names.
    EXPECT_EQ(ended.standardError, ended.ownLines[0] + "\n");
    EXPECT_EQ(ended.standardError.find("Reinstalling"), std::string::npos) << ended.standardError;
    // No window, so nothing of the start ran.
    EXPECT_FALSE(folder.exists("ARVSet.log"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramWithoutWindow,
                         ::testing::Values(PlatformCase{"noSuchPlatform", "no-such-platform", "",
                                                        "\"no-such-platform\" in \"\"; available: "},
                                           PlatformCase{"displayNotRunning", "xcb", ":4711", "display :4711"},
                                           PlatformCase{"displayNotSet", "xcb", "", "(DISPLAY is not set)"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
