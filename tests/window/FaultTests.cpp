/*
 * Tests that the settings window survives failures around it: a database server stopped or
 * restarted during a session, damaged credential, mail password and INI files, a log path that is
 * a folder, a read-only or full program folder, control characters typed into the sign-in, and a
 * failing "Set". Each test drives the window through the fixture (start, sign in, click or type
 * into named controls). It then checks the message boxes collected in boxes.texts, the window's
 * state, the bytes of the files in folder and the database rows read through TestDb. ServerOutage
 * stops the server when it is built and starts it again on end() or when destroyed, so a failed
 * expectation inside its scope still leaves a running server for later tests. Tests that need a
 * server skip themselves on the embedded backend.
 */
#include "Failure.h"
#include "IniFile.h"
#include "ProgramDir.h"
#include "Records.h"
#include "WindowFixture.h"

#include <QDir>
#include <QProcess>
#include <algorithm>
#include <random>

namespace {

// Fills size bytes from an mt19937 seeded with seed, keeping the low 8 bits of each draw, so the
// same seed gives the same bytes on every run and each damaged-file case stays reproducible.
std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = char(random() & 0xFF);
    return bytes;
}

// A random record of RecordSize bytes whose byte at index 1 is overwritten with base; the cases
// use 0 and 255, the two ends of a byte's range.
std::string recordWithBase(unsigned base, unsigned seed)
{
    std::string bytes = randomBytes(RecordSize, seed);
    bytes[1] = char(base);
    return bytes;
}

// The run's database server is stopped for a while; it is started again whatever happens.
class ServerOutage
{
public:
    // EXPECT rather than ASSERT: a failing stop command is reported without leaving the
    // constructor early.
    ServerOutage() { EXPECT_EQ(QProcess::execute(QString::fromStdString(ServerSetting("STOP")), {}), 0); }
    ~ServerOutage() { end(); }
    // Runs at most once through m_ended, so an explicit end() followed by the destructor starts
    // the server a single time.
    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        EXPECT_EQ(QProcess::execute(QString::fromStdString(ServerSetting("START")), {}), 0);
        TestDb::Close(); // the fixture's own connection went with the server
    }

private:
    bool m_ended = false;
};

class Faults : public WindowTest
{
};

// While the server is down, a sign-in shows the engine's text followed by the refusal, and a
// second attempt still ends in the refusal. Once the server is back, the same window signs in with
// no box at all, so it reaches the server again without being restarted. The "Set" and
// Button5/Button4 checks then repeat the pattern for the Kestrin group.
TEST_F(Faults, serverStoppedUnderTheWindowThenBackAgain)
{
    if (!ServerBackend())
        GTEST_SKIP() << "an embedded database has no server to stop";
    start();
    {
        ServerOutage outage;
        signInKestrin();
        // The joined texts are streamed so that a failure shows which boxes did appear.
        ASSERT_EQ(boxes.texts.size(), 2) << boxes.texts.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(boxes.texts[0].isEmpty());
        EXPECT_EQ(boxes.texts[1], QStringLiteral("Invalid ID/Password."));
        // Cleared between steps so that each check sees only the boxes of its own step.
        boxes.clear();
        signInKestrin();
        EXPECT_EQ(boxes.texts.last(), QStringLiteral("Invalid ID/Password."));
    }
    boxes.clear();
    signInKestrin();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));

    // Ticked before the outage, so the "Set" pressed under it tries to enable web mail.
    control<QCheckBox>("KS_CB11")->click();
    {
        ServerOutage outage;
        QTest::mouseClick(control<QPushButton>("KS_Set11"), Qt::LeftButton);
        EXPECT_FALSE(boxes.texts.isEmpty());
        EXPECT_FALSE(boxes.texts.contains(QStringLiteral("Web Mail Enabled")));
        boxes.clear();
        control<QPushButton>("Button5")->click();
        control<QPushButton>("Button4")->click();
        EXPECT_FALSE(boxes.texts.contains(QStringLiteral("Setting Saved.")));
        EXPECT_FALSE(boxes.texts.contains(QStringLiteral("Success !")));
    }
    boxes.clear();
    QTest::mouseClick(control<QPushButton>("KS_Set11"), Qt::LeftButton);
    // An exact list: only the confirmation appears, and no failure box is left over from the
    // outage.
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Web Mail Enabled")});
    // A single URL1 row: the attempt made during the outage added no row of its own.
    EXPECT_EQ(TestDb::Query("select i_value from av_ini where i_entry = 'URL1'").size(), 1u);
}

// The connection is cut just before "Set" (the server restarted under the window): the update
// meets the lost connection and runs again on a new one. Without a row the insert then stores the
// address; with one the update stores the new value; either way the operator sees the
// confirmation alone, and the key has one row.
TEST_F(Faults, setAfterTheConnectionWasCutShowsWhatWasStored)
{
    if (!ServerBackend())
        GTEST_SKIP() << "an embedded database has no connection to cut";
    // Each returned row is a vector of column texts; the filter names the one key (user '-', group
    // 'Email', entry 'URL1') that "Set" writes.
    const auto urlRows = [] {
        return TestDb::Query(
            "select i_value from av_ini where i_user = '-' and i_group = 'Email' and i_entry = 'URL1'");
    };
    const std::string address = std::string("http://") + ARVSET_WEBMAIL_HOST + "/email";
    start();
    signInKestrin();
    ASSERT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));

    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    // A temporary stops the server and starts it again at once; its destructor then finds m_ended
    // set and does nothing more.
    ServerOutage().end();
    QTest::mouseClick(control<QPushButton>("KS_Set11"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Web Mail Enabled")});
    EXPECT_EQ(urlRows(), (std::vector<std::vector<std::string>>{{address}}));

    boxes.clear();
    // The second click clears the box, so this "Set" stores an empty value over the existing row.
    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    ServerOutage().end();
    QTest::mouseClick(control<QPushButton>("KS_Set11"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Web Mail Disabled")})
        << boxes.texts.join(QLatin1Char('|')).toStdString();
    // The key keeps one row whose value is now empty; disabling updates the row rather than
    // deleting it.
    EXPECT_EQ(urlRows(), (std::vector<std::vector<std::string>>{{""}}));
}

// PostgreSQL's text for a server that does not answer spans lines ("... failed: Connection
// refused" and "Is the server running on that host ...?"); in the log it is one line, while the box
// that shows it to the operator keeps its lines.
TEST_F(Faults, engineTextOfSeveralLinesIsOneLineOfTheLog)
{
    if (!ServerBackend())
        GTEST_SKIP() << "an embedded database has no server to stop";
    {
        ServerOutage outage;
        // Both starts run while the server is down: the default edition asks for termination, then
        // "ARV" is started and stopped too.
        start();
        EXPECT_TRUE(window->terminationRequested());
        stop();
        start("ARV");
        stop();
    }
    const std::vector<std::string> messages = folder.logMessages();
    // Five messages come from the two runs; the one at index 1 carries the engine's text, and
    // rfind(..., 0) == 0 is a prefix test for "DB:".
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[1].rfind("DB:", 0), 0u) << messages[1];
    const std::string log = folder.read("ARVSet.log");
    // Five line feeds and five carriage returns for five messages: every message is written as one
    // line ended by CR LF, however many lines the engine's text had.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\r'), 5);
    // The two starts together show a single box.
    ASSERT_EQ(boxes.texts.size(), 1);
    if (CurrentBackend() == Backend::Postgres) {
        EXPECT_NE(messages[1].find("Is the server running"), std::string::npos) << messages[1];
        EXPECT_TRUE(boxes.texts[0].contains(QLatin1Char('\n'))) << boxes.texts[0].toStdString();
    }
}

TEST_F(Faults, damagedCredentialFilesNeverStopTheStart)
{
    // Each case differs in length or in byte 1, with its own seed, so no two cases share bytes;
    // "empty" and "long" bracket the record size from below and above.
    const std::pair<const char *, std::string> damaged[] = {
        {"empty", std::string()},
        {"short", randomBytes(1023, 1)},
        {"random", randomBytes(RecordSize, 2)},
        {"base0", recordWithBase(0, 3)},
        {"base255", recordWithBase(255, 4)},
        {"long", randomBytes(5000, 5)},
    };
    for (const auto &[name, bytes] : damaged) {
        folder.write("Kestrin.tab", bytes);
        // The expectation comes from the tests' own reader of the same file, so the window is
        // checked against it rather than against fixed values.
        const std::optional<Credentials> login = ReadCredentialFile(folder.path("Kestrin.tab"));
        // A password read as "NULL", like a file that yields no credentials, is passed on as
        // empty.
        secret(!login || login->password == "NULL" ? std::string() : login->password);
        start();
        const auto opened = editionConnection("KST", CurrentBackend() == Backend::Sqlite);
        // No credentials give a connection with no parameters; otherwise it gets two, the first
        // being "User Name=" followed by the name from the file.
        if (!login) {
            EXPECT_TRUE(opened->params().empty()) << name;
        } else {
            ASSERT_EQ(opened->params().size(), 2u) << name;
            EXPECT_EQ(opened->params()[0], "User Name=" + login->userName) << name;
        }
        // Only the embedded backend must open and keep the window running; on a server a damaged
        // login may fail, but every backend keeps the signed-out size of 300x200.
        if (CurrentBackend() == Backend::Sqlite) {
            EXPECT_TRUE(opened->isOpen()) << name << ": " << openFailure;
            EXPECT_FALSE(window->terminationRequested()) << name;
        }
        EXPECT_EQ(window->size(), QSize(300, 200)) << name;
        stop();
    }
}

TEST_F(Faults, damagedMailPasswordFilesLoadAsWellAsTheyCan)
{
    const std::pair<const char *, std::string> damaged[] = {
        {"short", randomBytes(100, 6)},
        {"random", randomBytes(RecordSize, 7)},
        {"base0", recordWithBase(0, 8)},
        {"base255", recordWithBase(255, 9)},
    };
    for (const auto &[name, bytes] : damaged) {
        folder.write("_IMail.$$$", bytes);
        // The program directory points at the test folder for this iteration, the folder the
        // damaged file was just written to.
        const ScopedProgramDir programDir(folder.dir());
        // An unreadable file is expected to show as an empty field.
        const std::string expected = ReadMailPassword().value_or(std::string());
        start("ARV");
        // The field shows the decoded bytes as the workstation's code page reads them.
        EXPECT_EQ(control<QLineEdit>("Edit5")->text(), ToQString(expected)) << name;
        stop();
    }
}

TEST_F(Faults, damagedIniFilesLoadAndSaveWithoutLosingTheirBytes)
{
    // Each damaged file with what the window shows from it, and how much of it a save keeps as
    // it was (the bytes before the line the save changes or adds).
    struct Damaged
    {
        const char *name;
        std::string bytes;
        std::string host;
        std::string fromName;
        std::string portList;
        std::size_t keptPrefix;
    };
    // 3000 bytes from seed 10; the "binary" case expects every one of them kept, because the save
    // adds its line after them.
    const std::string garbage = randomBytes(3000, 10);
    const std::string defaultHost = TARVSettingForm::DefaultSmtpHost;
    const std::string defaultName = TARVSettingForm::DefaultFromName;
    const Damaged cases[] = {
        {"binary", garbage, defaultHost, defaultName, "1234", garbage.size()},
        // A long line within the bound of an INI file (a file past it is read as missing).
        {"longLine", "[Email]\r\nHost=" + std::string(60000, 'h') + "\r\n", std::string(2047, 'h'),
         defaultName, "1234", 9},
        {"noSections", "Host=orphan\r\nCommPortList=4321\r\n", defaultHost, defaultName, "1234", 32},
        {"duplicateSections", "[Email]\r\nHost=first\r\n[Email]\r\nHost=second\r\nFromName=later\r\n",
         "first", defaultName, "1234", 9},
    };
    for (const Damaged &c : cases) {
        folder.write("Arvola.ini", c.bytes);
        start("ARV");
        // Damage is handled without telling the operator.
        EXPECT_TRUE(boxes.texts.isEmpty()) << c.name;
        EXPECT_EQ(FromQString(control<QLineEdit>("SMTP_Edit")->text()), c.host) << c.name;
        EXPECT_EQ(FromQString(control<QLineEdit>("EmailUserName_Edit")->text()), c.fromName) << c.name;
        EXPECT_EQ(window->FCommPortList(), c.portList) << c.name;
        signIn(ArvolaOperator, ArvolaPassword);
        control<QLineEdit>("SMTP_Edit")->setText(QStringLiteral("saved.host"));
        QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
        EXPECT_EQ(boxes.texts.last(), QStringLiteral("Saved !")) << c.name;
        const std::string after = folder.read("Arvola.ini");
        // Only the bytes before the changed or added line are compared; what follows may be
        // rewritten.
        EXPECT_EQ(after.substr(0, c.keptPrefix), c.bytes.substr(0, c.keptPrefix)) << c.name;
        // The saved value is read back through IniFile, so the file still parses with Host under
        // [Email].
        EXPECT_EQ(IniFile(folder.path("Arvola.ini")).ReadString("Email", "Host", ""), "saved.host") << c.name;
        boxes.clear();
        stop();
    }
}

// A directory in the log's place makes log writes fail, yet sign-in and Button4 show only their
// usual boxes.
TEST_F(Faults, logThatIsAFolderLosesItsLinesAndNothingElse)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder.path("ARVSet.log"))));
    start();
    signInKestrin();
    EXPECT_TRUE(boxes.texts.isEmpty());
    control<QPushButton>("Button4")->click();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Success !")});
}

TEST_F(Faults, readOnlyProgramFolderRefusesTheSaveAndKeepsEveryFile)
{
    // Both files' bytes are recorded before the window starts; the read-only guard is applied only
    // after sign-in and the edit, so only the save meets it.
    folder.write("Arvola.Ini", "[Email]\r\nHost=old\r\n");
    const ScopedProgramDir programDir(folder.dir());
    WriteMailPassword("OldMail#1");
    secret("OldMail#1");
    secret("NewMail#2");
    const std::string ini = folder.read("Arvola.Ini");
    const std::string mail = folder.read("_IMail.$$$");
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    control<QLineEdit>("Edit5")->setText(QStringLiteral("NewMail#2"));
    ReadOnlyGuard readOnly(folder.dir());
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    // Exactly one box, the failure: no "Saved !" follows it, and both files keep every byte, so
    // nothing is half written.
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Failed ! Unable to write to ")))
        << boxes.texts[0].toStdString();
    EXPECT_EQ(folder.read("Arvola.Ini"), ini);
    EXPECT_EQ(folder.read("_IMail.$$$"), mail);
}

TEST_F(Faults, fullDiskRefusesTheSaveAndKeepsEveryFile)
{
    SmallDisk disk(folder.dir());
    // Files are written before fill(), so they exist with their old contents when the disk has no
    // room left.
    ASSERT_TRUE(disk.mounted()) << "a tmpfs could not be mounted (the tests run as root in CI)";
    folder.write("Arvola.Ini", "[Email]\r\nHost=old\r\n");
    const ScopedProgramDir programDir(folder.dir());
    WriteMailPassword("OldMail#1");
    secret("OldMail#1");
    const std::string ini = folder.read("Arvola.Ini");
    const std::string mail = folder.read("_IMail.$$$");
    disk.fill();

    // IniFile's own save is checked first: on the full disk it throws Failure and leaves the file
    // as it was.
    IniFile direct(folder.path("Arvola.Ini"));
    direct.WriteString("Email", "Host", std::string(8000, 'n'));
    EXPECT_THROW(direct.save(), Failure);
    EXPECT_EQ(folder.read("Arvola.Ini"), ini);

    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    ASSERT_FALSE(boxes.texts.isEmpty());
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Failed ! Unable to write to ")))
        << boxes.texts[0].toStdString();
    EXPECT_FALSE(boxes.texts.contains(QStringLiteral("Saved !")));
    EXPECT_EQ(folder.read("Arvola.Ini"), ini);
    EXPECT_EQ(folder.read("_IMail.$$$"), mail);
    stop(); // the log is on the full disk too: its end line is lost, silently
}

// Each hostile id, with CR LF appended to the password, gets the single refusal box; nothing is
// signed in, and sysopr has the same rows before and after.
TEST_F(Faults, controlCharactersInTheSignInAreRefused)
{
    start();
    const auto before = TestDb::Query("select userid, Password from sysopr order by userid");
    const QString hostile[] = {QStringLiteral("KOPER\x01"), QStringLiteral("KO\tPER"),
                               QStringLiteral("\x7f\x1b[2J"), QString(QChar(0)) + QStringLiteral("KOPER")};
    for (const QString &id : hostile) {
        boxes.clear();
        control<QLineEdit>("Edit3")->setText(id);
        control<QLineEdit>("Edit4")->setText(QStringLiteral("Kpass1\r\n"));
        QTest::keyClick(control<QLineEdit>("Edit4"), Qt::Key_Return);
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Invalid ID/Password.")});
    }
    EXPECT_FALSE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));
    EXPECT_EQ(TestDb::Query("select userid, Password from sysopr order by userid"), before);
}

class BusyWindow : public WindowTest
{
};

// The window's "Set" takes the busy pointer away for the failure's box, and leaves none behind.
TEST_F(BusyWindow, failingSetShowsItsBoxWithTheOrdinaryPointerAndLeavesNoneBusy)
{
    // Dropping av_ini after sign-in makes the next "Set" fail in the database.
    start();
    signInKestrin();
    TestDb::Exec("drop table av_ini");
    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>("KS_Set11"), Qt::LeftButton);
    ASSERT_EQ(boxes.texts.size(), 1);
    // boxes.busy holds one flag per box shown; the single false means the failure box appeared
    // without the busy pointer, and overrideCursor() being null means none is left afterwards.
    EXPECT_EQ(boxes.busy, std::vector<bool>{false});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
