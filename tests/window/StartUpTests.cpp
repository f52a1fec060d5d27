/*
 * Tests how the settings window starts for its two editions: "KST" (the default for start(), alias
 * Kestrin) and "ARV" (alias Arvola). The tests check the log lines each run appends, which alias
 * is opened and with what connection parameters, and that Kestrin.tab credentials become "User
 * Name=" and "Password=" parameters. On database failure, a Kestrin start asks to terminate while
 * an Arvola start shows the failure and goes on. The ini file and mail password fill the e-mail
 * and communication controls, with defaults when absent. DriverLogsOf lists the psqlODBC log files
 * of the current process, so a test can check that none were left.
 */
#include "Database.h"
#include "ProgramDir.h"
#include "Records.h"
#include "StartUpFixture.h"
#include "Text.h"

#include <QDir>
#include <QRadioButton>
#include <pwd.h>
#include <unistd.h>

namespace {

// psqlODBC's communication logs of a process, /tmp/psqlodbc_<program>_<user><pid>.log.
QStringList DriverLogsOf(qint64 pid)
{
    // getpwuid can return null. The user then stays empty, and the pattern matches
    // "psqlodbc_*_<pid>.log".
    const passwd *account = getpwuid(geteuid());
    const QString user = account ? QString::fromLocal8Bit(account->pw_name) : QString();
    // Only regular files matching the name pattern in /tmp are returned.
    return QDir(QStringLiteral("/tmp"))
        .entryList({QStringLiteral("psqlodbc_*_") + user + QString::number(pid) + QStringLiteral(".log")},
                   QDir::Files);
}

TEST_F(StartUp, logsStartAndEndLinesAndTwoRunsAppend)
{
    start();
    stop();
    start();
    stop();
    // A second run appends to the same log rather than replacing it, so two runs give four lines.
    EXPECT_EQ(folder.logMessages(), (std::vector<std::string>{"--- Started 1.0.0.9", "--- End ---",
                                                              "--- Started 1.0.0.9", "--- End ---"}));
}

TEST_F(StartUp, kestrinStartOpensItsAliasAndMovesItsGroup)
{
    start();
    const auto opened = editionConnection("KST");
    EXPECT_EQ(opened->aliasName(), "Kestrin");
    EXPECT_TRUE(opened->isOpen()) << openFailure;
    EXPECT_EQ(window->FEdition(), "KST");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kestrin Settings 1.0.0.9"));
    // A Kestrin start moves the group to x 10; an Arvola start leaves it at 688.
    EXPECT_EQ(control<QGroupBox>("Kestrin_Group")->x(), 10);
    EXPECT_FALSE(window->terminationRequested());
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(StartUp, arvolaStartOpensItsAliasWithoutParameters)
{
    start("ARV");
    const auto opened = editionConnection("ARV");
    EXPECT_EQ(opened->aliasName(), "Arvola");
    EXPECT_TRUE(opened->params().empty());
    EXPECT_TRUE(opened->isOpen()) << openFailure;
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Arvola Settings 1.0.0.9"));
    EXPECT_EQ(control<QGroupBox>("Kestrin_Group")->x(), 688);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(StartUp, arvolaStartReadsNoOptionTable)
{
    // A Kestrin start on this database would show the missing table in one box, that of its
    // one start-up read.
    TestDb::Exec("drop table av_ini");
    start("ARV");
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    // An Arvola start runs no statement at all, so the missing av_ini table goes unnoticed.
    EXPECT_EQ(database->runner().statementCount(), 0);
}

struct CredentialCase
{
    const char *name;
    bool file;
    std::string user;
    std::string password;
    std::vector<std::string> params;
    friend void PrintTo(const CredentialCase &c, std::ostream *os) { *os << c.name; }
};

class StartUpCredentials : public StartUp, public ::testing::WithParamInterface<CredentialCase>
{
};

TEST_P(StartUpCredentials, becomeTheConnectionParameters)
{
    const CredentialCase c = GetParam();
    secret(c.password);
    // Any Kestrin.tab left from an earlier case is removed, so "noFile" really starts with no
    // file.
    QFile::remove(QString::fromStdString(folder.path("Kestrin.tab")));
    if (c.file)
        WriteCredentialFile(folder.path("Kestrin.tab"), c.user, c.password);
    start();
    const auto opened = editionConnection("KST", CurrentBackend() == Backend::Sqlite);
    EXPECT_EQ(opened->params(), c.params);
    if (CurrentBackend() == Backend::Sqlite) {
        // SQLite asks for no credentials: whatever the file holds, the database opens.
        EXPECT_TRUE(opened->isOpen()) << openFailure;
        EXPECT_FALSE(window->terminationRequested());
    }
}

// Whenever the file exists, both parameters are present, even when a value is empty. Only a
// missing file gives none.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpCredentials,
    ::testing::Values(
        CredentialCase{"noFile", false, "", "", {}},
        CredentialCase{
            "userAndPassword", true, "dbuser", "dbsecret", {"User Name=dbuser", "Password=dbsecret"}},
        CredentialCase{"userWithoutPassword", true, "sa", "", {"User Name=sa", "Password="}},
        CredentialCase{"emptyUser", true, "", "dbpass-2", {"User Name=", "Password=dbpass-2"}},
        CredentialCase{"emptyBoth", true, "", "", {"User Name=", "Password="}}),
    [](const auto &info) { return std::string(info.param.name); });

// A failed opening is shown and the start goes on; once the database is there, the next action
// opens it again and runs.
TEST_F(StartUp, arvolaConnectionThatFailedAtStartOpensForTheFirstAction)
{
    if (CurrentBackend() != Backend::Sqlite)
        GTEST_SKIP() << "the server's Arvola source carries its own login";
    // The broken database makes the start-up opening fail once, and that failure is shown in one
    // box.
    breakDatabase();
    start("ARV");
    ASSERT_EQ(boxes.texts.size(), 1);
    boxes.texts.clear();
    // The database is rebuilt with an Arvola operator, so the sign-in must reopen the connection
    // itself and then show the e-mail group.
    TestDb::Reset();
    TestDb::CreateSchema();
    TestDb::AddOperator(ArvolaOperator, ArvolaPassword);
    signIn(ArvolaOperator, ArvolaPassword);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(editionConnection("ARV")->isOpen()) << openFailure;
    EXPECT_FALSE(control<QGroupBox>("Email_group")->isHidden());
}

// The database file is the product's: a start never creates it (here the Arvola start, which
// shows what failed and goes on).
TEST_F(StartUp, aMissingDatabaseFileIsNamedAndNotCreated)
{
    // Server backends have no database file, so the test returns at once.
    if (ServerBackend())
        return;
    TestDb::Reset();
    const std::string file = qgetenv("ARVSET_TEST_SQLITE_FILE").toStdString();
    start("ARV");
    EXPECT_EQ(boxes.texts,
              QStringList{ToQString("the SQLite database file " + file + " (Database= in " +
                                    qgetenv("ODBCINI").toStdString() +
                                    ") does not exist (the program creates none): check "
                                    "the path there; arvset-provision --create-database makes a new "
                                    "database")});
    EXPECT_FALSE(editionConnection("ARV")->isOpen());
    // The failure recorded for the connection is the same text as the box shows.
    EXPECT_EQ(ToQString(openFailure), boxes.texts.value(0));
    // The start left the missing file uncreated.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
}

// psqlODBC writes a communication log (holding the connection's details) when the section of
// odbcinst.ini named after the driver asks for one, whatever the data source says; the run's
// configuration, as the README's, turns it off. The window's connection, signed in and closed,
// leaves none.
TEST_F(StartUp, aServerConnectionLeavesNoDriverLog)
{
    if (CurrentBackend() != Backend::Postgres)
        return;
    start();
    signInKestrin();
    stop();
    // The test's own database connection shares this process id, so it is closed before the logs
    // are listed.
    TestDb::Close();
    EXPECT_EQ(DriverLogsOf(QCoreApplication::applicationPid()), QStringList());
}

TEST_F(StartUp, unreadableCredentialFileAddsNoParameters)
{
    // One hundred 'x' bytes cannot be read as credentials, so no parameters are added.
    folder.write("Kestrin.tab", std::string(100, 'x'));
    start();
    EXPECT_TRUE(editionConnection("KST", false)->params().empty());
}

TEST_F(StartUp, kestrinDatabaseFailureEndsTheStartAndAsksToTerminate)
{
    // This ini would set a host if settings were loaded, which lets the checks below prove they
    // were not.
    folder.write("Arvola.ini", "[Email]\r\nHost=configured.host\r\n");
    breakDatabase();
    start();
    EXPECT_TRUE(window->terminationRequested());
    EXPECT_FALSE(editionConnection("KST")->isOpen());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Arvola Settings 1.0.0.9"));
    // Nothing more of the start ran: no settings were loaded.
    EXPECT_EQ(control<QLineEdit>("SMTP_Edit")->text(), QStringLiteral("smtp.example.com"));
    // Edit6 keeps its initial "5", and the group stays at 688.
    EXPECT_EQ(control<QLineEdit>("Edit6")->text(), QStringLiteral("5"));
    EXPECT_EQ(control<QGroupBox>("Kestrin_Group")->x(), 688);
    // Still first shown at its sign-in size, with only the sign-in panel.
    EXPECT_EQ(window->size(), QSize(300, 200));
    EXPECT_FALSE(control<QFrame>("Panel3")->isHidden());
    EXPECT_TRUE(boxes.texts.isEmpty());
    stop();
    const auto log = folder.logMessages();
    // Exactly three lines: the start line, one line starting "DB:" with the failure, and the end
    // line.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "--- Started 1.0.0.9");
    EXPECT_EQ(log[1].substr(0, 3), "DB:");
    EXPECT_GT(log[1].size(), 3u);
    EXPECT_EQ(log[2], "--- End ---");
    // The logged failure line must not contain this string.
    EXPECT_EQ(log[1].find("not-the-password"), std::string::npos);
}

TEST_F(StartUp, arvolaDatabaseFailureIsShownAndTheStartGoesOn)
{
    if (CurrentBackend() != Backend::Sqlite)
        GTEST_SKIP() << "the server's Arvola source carries its own login";
    folder.write("Arvola.ini", "[Email]\r\nHost=configured.host\r\n");
    breakDatabase();
    start("ARV");
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("connect failed"))) << boxes.texts[0].toStdString();
    EXPECT_FALSE(window->terminationRequested());
    EXPECT_EQ(control<QLineEdit>("SMTP_Edit")->text(), QStringLiteral("configured.host"));
    // The Arvola failure is shown, not logged. The window is not stopped here, so the log has only
    // the start line.
    EXPECT_EQ(folder.logMessages(), (std::vector<std::string>{"--- Started 1.0.0.9"}));
}

TEST_F(StartUp, noIniFileGivesTheDefaults)
{
    start();
    // Without any ini file, the port list, international flag, radio button, e-mail fields and
    // port combo boxes all take these defaults.
    EXPECT_EQ(window->FCommPortList(), "1234");
    EXPECT_FALSE(window->International());
    EXPECT_TRUE(control<QRadioButton>("RadioButton1")->isChecked());
    EXPECT_EQ(control<QLineEdit>("SMTP_Edit")->text(), QStringLiteral("smtp.example.com"));
    EXPECT_EQ(control<QLineEdit>("EmailUserName_Edit")->text(), QStringLiteral("Arvola Administrator"));
    EXPECT_EQ(control<QLineEdit>("Email_Edit")->text(), QStringLiteral("administrator@example.com"));
    EXPECT_EQ(control<QLineEdit>("Edit5")->text(), QString());
    EXPECT_EQ(control<QComboBox>("CommB1_CB")->currentText(), QStringLiteral("COM1"));
    EXPECT_EQ(control<QComboBox>("CommB4_CB")->currentText(), QStringLiteral("COM4"));
}

TEST_F(StartUp, iniSettingsAndMailPasswordAreLoaded)
{
    // An empty FromName clears the user-name box instead of keeping its default, and the quotes
    // around FromAddr are dropped.
    folder.write("ARVOLA.INI", "[Comm Setting]\r\nCommPortList=2134\r\n[Options]\r\nInternational=1\r\n"
                               "[Email]\r\nHost=mail.site\r\nFromName=\r\nFromAddr=\"ops@site\"\r\n");
    const ScopedProgramDir programDir(folder.dir());
    secret("mailsecret");
    WriteMailPassword("mailsecret");
    start();
    EXPECT_EQ(window->FCommPortList(), "2134");
    EXPECT_TRUE(window->International());
    // International=1 leaves RadioButton1 unchecked.
    EXPECT_FALSE(control<QRadioButton>("RadioButton1")->isChecked());
    EXPECT_EQ(control<QLineEdit>("SMTP_Edit")->text(), QStringLiteral("mail.site"));
    EXPECT_EQ(control<QLineEdit>("EmailUserName_Edit")->text(), QString());
    EXPECT_EQ(control<QLineEdit>("Email_Edit")->text(), QStringLiteral("ops@site"));
    EXPECT_EQ(control<QLineEdit>("Edit5")->text(), QStringLiteral("mailsecret"));
}

} // namespace
