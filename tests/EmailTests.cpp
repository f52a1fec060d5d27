/*
 * Drives the window through its test fixture to check two features. The web-mail switch stores an
 * address, or an empty text, in the global Email URL1 row of av_ini. The e-mail account page saves
 * the password file and an INI file. The web-mail tests run under the ordinary login, an
 * insert-only login and, on a server, a login refused writes; each restricted login is made after
 * the base SetUp, written to the folder's credential file and dropped only after the window stops.
 * The account tests fill the page's four edits, press save and compare the files byte for byte,
 * high bytes and file-name spellings included.
 */
#include "ProgramDir.h"
#include "Records.h"
#include "SiteOptions.h"
#include "WindowFixture.h"

#include <QRandomGenerator>
#include <optional>
#include <sys/stat.h>

namespace {

// The build setting, so that a build for another host passes too.
const std::string WebAddress = std::string("http://") + ARVSET_WEBMAIL_HOST + "/email";

class WebEmail : public WindowTest
{
protected:
    // Each row is a list of columns. A single row holding WebAddress means the address is stored
    // once.
    std::vector<std::vector<std::string>> urlRows()
    {
        return TestDb::Query(
            "select i_value from av_ini where i_user = '-' and i_group = 'Email' and i_entry = 'URL1'");
    }
    void pressSet() { QTest::mouseClick(control<QPushButton>("KS_Set11"), Qt::LeftButton); }
};

TEST_F(WebEmail, setInsertsTheAddressThenUpdatesTheSameRow)
{
    start();
    signInKestrin();
    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    EXPECT_TRUE(control<QCheckBox>("KS_CB11")->isChecked());
    EXPECT_TRUE(urlRows().empty()) << "ticking the box alone stores nothing";
    pressSet();
    // The first Set inserts the row; the second finds and updates it. There is still one row, and
    // each press confirms with the same box.
    EXPECT_EQ(urlRows(), (std::vector<std::vector<std::string>>{{WebAddress}}));
    pressSet();
    EXPECT_EQ(urlRows(), (std::vector<std::vector<std::string>>{{WebAddress}}));
    EXPECT_EQ(boxes.texts,
              (QStringList{QStringLiteral("Web Mail Enabled"), QStringLiteral("Web Mail Enabled")}));
}

// An account that may read and add rows of av_ini but not change them, as a site may give its
// operators. On SQLite av_ini becomes a view that takes inserts (an INSTEAD OF trigger) but no
// update; on a server, a login granted select and insert only, which the window then signs in with.
class InsertOnlyAccount
{
public:
    // A fixed name lets drop() remove a login left behind by an interrupted run before a new one
    // is made.
    static constexpr const char *Login = "arvset_narrow";

    explicit InsertOnlyAccount(const ProgramFolder &folder)
    {
        // The table is renamed and a view of the old name takes its place. The trigger passes
        // inserts through, while an update on the view fails with refusal()'s text. No login or
        // credential file is needed.
        if (CurrentBackend() == Backend::Sqlite) {
            TestDb::Exec("alter table av_ini rename to av_ini_rows");
            TestDb::Exec("create view av_ini as select i_user, i_group, i_entry, i_value from av_ini_rows");
            TestDb::Exec("create trigger av_ini_insert instead of insert on av_ini begin insert into "
                         "av_ini_rows values (new.i_user, new.i_group, new.i_entry, new.i_value); end");
            return;
        }
        drop();
        // The alphabet has 57 letters, indexed 0 to 56 by bounded(57); l, I, O, 0 and 1 are not
        // among them. Twenty draws plus "#1" give 22 characters that always include a symbol and a
        // digit.
        const char *const letters = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        for (int i = 0; i < 20; ++i)
            m_password += letters[QRandomGenerator::global()->bounded(57)];
        m_password += "#1";
        const std::string database = ServerSetting("DATABASE");
        const bool postgres = CurrentBackend() == Backend::Postgres;
        // MariaDB names an account with its host and grants on database-qualified tables;
        // PostgreSQL takes bare role and table names.
        const std::string account = postgres ? Login : std::string("'") + Login + "'@'127.0.0.1'";
        const std::string on = postgres ? "" : database + ".";
        try {
            TestDb::Exec(postgres ? "create role " + account + " login password '" + m_password + "'"
                                  : "create user " + account + " identified by '" + m_password + "'");
        } catch (const std::exception &) {
            // The statement's text, which the failure repeats, holds the password.
            throw std::runtime_error("the test login could not make the login " + account);
        }
        // Select on sysopr, select and insert on av_ini, and no update anywhere.
        TestDb::Exec("grant select on " + on + "sysopr to " + account);
        TestDb::Exec("grant select, insert on " + on + "av_ini to " + account);
        WriteCredentialFile(folder.path("Kestrin.tab"), Login, m_password);
    }
    // A destructor must not throw, so a failed drop becomes a test failure instead.
    ~InsertOnlyAccount()
    {
        try {
            drop();
        } catch (const std::exception &failure) {
            ADD_FAILURE() << failure.what();
        }
    }
    // Not copyable: each object stands for one login, which its destructor drops.
    InsertOnlyAccount(const InsertOnlyAccount &) = delete;
    InsertOnlyAccount &operator=(const InsertOnlyAccount &) = delete;

    const std::string &password() const { return m_password; }
    // The engine's words for the refused update.
    static const char *refusal()
    {
        switch (CurrentBackend()) {
        case Backend::Postgres:
            return "permission denied for table av_ini";
        case Backend::Mariadb:
            return "UPDATE command denied";
        case Backend::Sqlite:
            break;
        }
        return "cannot modify av_ini because it is a view";
    }

private:
    static void drop()
    {
        if (CurrentBackend() == Backend::Postgres) {
            // drop owned by removes the role's grants first, since PostgreSQL will not drop a role
            // that still holds privileges.
            if (!TestDb::Query("select 1 from pg_roles where rolname = ?", {Login}).empty()) {
                TestDb::Exec(std::string("drop owned by ") + Login);
                TestDb::Exec(std::string("drop role ") + Login);
            }
        } else if (CurrentBackend() == Backend::Mariadb) {
            TestDb::Exec(std::string("drop user if exists '") + Login + "'@'127.0.0.1'");
        }
    }

    std::string m_password;
};

class WebEmailInsertOnly : public WebEmail
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first so folder exists, and the login is made before the test starts
        // the window.
        WebEmail::SetUp();
        account.emplace(folder);
        secret(account->password());
    }
    void TearDown() override
    {
        stop(); // the window's connection ends before its login goes
        account.reset();
        WebEmail::TearDown();
    }
    // Optional so the login can be made after the base set-up and dropped at a chosen point in
    // TearDown.
    std::optional<InsertOnlyAccount> account;
};

// What the operator sees follows what was stored: without a row the refused update is no failure,
// the insert stores the address and is confirmed; with a row the refusal is the outcome, shown
// once, and nothing else is tried.
TEST_F(WebEmailInsertOnly, setShowsWhatWasStored)
{
    start();
    signInKestrin();
    ASSERT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")))
        << boxes.texts.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();

    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    pressSet();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Web Mail Enabled")});
    EXPECT_EQ(urlRows(), (std::vector<std::vector<std::string>>{{WebAddress}}));

    boxes.clear();
    // Unticking asks for the empty text. The row now exists, so the update is refused and the
    // address stays.
    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    pressSet();
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes.texts[0].contains(QLatin1String(InsertOnlyAccount::refusal())))
        << boxes.texts[0].toStdString();
    EXPECT_EQ(urlRows(), (std::vector<std::vector<std::string>>{{WebAddress}}));

    // The same action of the store on the window's login, counted: nothing else is tried.
    const auto connection = editionConnection("KST");
    ASSERT_TRUE(connection->isOpen()) << openFailure;
    std::vector<std::string> shown;
    StatementRunner runner(*connection, [&shown](const std::string &message) { shown.push_back(message); });
    EXPECT_FALSE(StoreWebEmailSwitch(runner, false).isStored());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(InsertOnlyAccount::refusal()), std::string::npos) << shown[0];
    EXPECT_EQ(urlRows(), (std::vector<std::vector<std::string>>{{WebAddress}}));
    // The runner is new, so the count covers this one call.
    EXPECT_EQ(runner.statementCount(), 2) << "the update and the select";
}

// A server that takes no writes for the window's login, and takes them again on the word: on
// PostgreSQL a login whose transactions are read-only by default (as on a standby), on MariaDB a
// login granted reads alone. Each new connection of the login sees the change; the login goes
// with the object, whatever the test did.
class ReadOnlyServer
{
public:
    static constexpr const char *Login = "arvset_standby";

    explicit ReadOnlyServer(const ProgramFolder &folder)
    {
        // A leftover login of the same name goes first.
        drop();
        const char *const letters = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        for (int i = 0; i < 20; ++i)
            m_password += letters[QRandomGenerator::global()->bounded(57)];
        m_password += "#1";
        const std::string on = postgres() ? "" : ServerSetting("DATABASE") + ".";
        try {
            TestDb::Exec(postgres() ? "create role " + account() + " login password '" + m_password + "'"
                                    : "create user " + account() + " identified by '" + m_password + "'");
        } catch (const std::exception &) {
            // The statement's text, which the failure repeats, holds the password.
            throw std::runtime_error("the test login could not make the login " + account());
        }
        TestDb::Exec("grant select on " + on + "sysopr to " + account());
        // PostgreSQL grants the writes but makes every transaction read-only by default, so the
        // refusal comes from the transaction. MariaDB grants reads alone, so its refusal comes
        // from the privilege check.
        if (postgres()) {
            TestDb::Exec("grant select, insert, update on av_ini to " + account());
            TestDb::Exec("alter role " + account() + " set default_transaction_read_only = on");
        } else {
            TestDb::Exec("grant select on " + on + "av_ini to " + account());
        }
        WriteCredentialFile(folder.path("Kestrin.tab"), Login, m_password);
    }
    ~ReadOnlyServer()
    {
        try {
            drop();
        } catch (const std::exception &failure) {
            ADD_FAILURE() << failure.what();
        }
    }
    ReadOnlyServer(const ReadOnlyServer &) = delete;
    ReadOnlyServer &operator=(const ReadOnlyServer &) = delete;

    const std::string &password() const { return m_password; }
    void takeWrites()
    {
        // PostgreSQL drops the read-only default; MariaDB adds the grants it lacked.
        if (postgres())
            TestDb::Exec("alter role " + account() + " reset default_transaction_read_only");
        else
            TestDb::Exec("grant insert, update on " + ServerSetting("DATABASE") + ".av_ini to " + account());
    }
    // The engine's words for the refused insert.
    static const char *refusal()
    {
        return postgres() ? "cannot execute INSERT in a read-only transaction" : "INSERT command denied";
    }

private:
    static bool postgres() { return CurrentBackend() == Backend::Postgres; }
    // Host-qualified on MariaDB, bare on PostgreSQL, as in the insert-only account.
    static std::string account() { return postgres() ? Login : std::string("'") + Login + "'@'127.0.0.1'"; }
    static void drop()
    {
        if (postgres()) {
            if (!TestDb::Query("select 1 from pg_roles where rolname = ?", {Login}).empty()) {
                TestDb::Exec(std::string("drop owned by ") + Login);
                TestDb::Exec(std::string("drop role ") + Login);
            }
        } else {
            TestDb::Exec("drop user if exists " + account());
        }
    }

    std::string m_password;
};

class WebEmailReadOnly : public WebEmail
{
protected:
    void SetUp() override
    {
        WebEmail::SetUp();
        // A skip in SetUp still runs TearDown, where resetting the empty server does nothing.
        if (CurrentBackend() == Backend::Sqlite)
            GTEST_SKIP() << "a file has no server that refuses writes";
        server.emplace(folder);
        secret(server->password());
    }
    void TearDown() override
    {
        stop();
        server.reset();
        WebEmail::TearDown();
    }
    std::optional<ReadOnlyServer> server;
};

// The engine's refusal is the outcome, shown once with no confirmation, and nothing is stored;
// once the server takes writes, the next "Set" stores the address.
TEST_F(WebEmailReadOnly, setShowsTheRefusalOnceAndWorksWhenTheServerTakesWritesAgain)
{
    start();
    signInKestrin();
    ASSERT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")))
        << boxes.texts.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();

    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    pressSet();
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes.texts[0].contains(QLatin1String(ReadOnlyServer::refusal())))
        << boxes.texts[0].toStdString();
    // The refused insert stored nothing.
    EXPECT_TRUE(urlRows().empty());

    // The window keeps running, so the next press must succeed without a restart.
    server->takeWrites();
    boxes.clear();
    pressSet();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Web Mail Enabled")});
    EXPECT_EQ(urlRows(), (std::vector<std::vector<std::string>>{{WebAddress}}));
}

TEST_F(WebEmail, clearedStoresTheEmptyTextAndTheNextStartShowsItOff)
{
    TestDb::Exec("insert into av_ini values ('-', 'Email', 'URL1', ?)", {WebAddress});
    start();
    // The row is there before start, so the box starts ticked.
    EXPECT_TRUE(control<QCheckBox>("KS_CB11")->isChecked());
    signInKestrin();
    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    pressSet();
    // Unticking stores the empty text in the same row rather than removing it; the next start
    // reads that as off.
    EXPECT_EQ(urlRows(), (std::vector<std::vector<std::string>>{{""}}));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Web Mail Disabled")});
    start();
    EXPECT_FALSE(control<QCheckBox>("KS_CB11")->isChecked());
}

TEST_F(WebEmail, failedWriteShowsTheFailureAndNoConfirmation)
{
    start();
    signInKestrin();
    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    // Dropping av_ini after the tick makes the store's statements fail.
    TestDb::Exec("drop table av_ini");
    pressSet();
    // The select's failure: the update's would say the same again.
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Invalid object name 'av_ini'. ")))
        << boxes.texts[0].toStdString();
}

class EmailAccount : public WindowTest
{
protected:
    // Each edit is cleared with select-all and Delete, then typed key by key as Latin-1. Field
    // limits such as the password's 32 characters therefore apply as they would to an operator.
    void fill(const char *host, const char *name, const char *address, const char *password)
    {
        secret(password);
        for (auto [edit, text] : {std::pair{control<QLineEdit>("SMTP_Edit"), host},
                                  std::pair{control<QLineEdit>("EmailUserName_Edit"), name},
                                  std::pair{control<QLineEdit>("Email_Edit"), address},
                                  std::pair{control<QLineEdit>("Edit5"), password}}) {
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, QString::fromLatin1(text));
        }
    }
    std::string mailPassword()
    {
        // ScopedProgramDir points the program folder at the test folder for this read.
        const ScopedProgramDir programDir(folder.dir());
        // The marker is returned if ReadMailPassword leaves the string as it was, so a failed read
        // is not mistaken for an empty password.
        std::string password = "<unreadable>";
        ReadMailPassword(password);
        return password;
    }
};

TEST_F(EmailAccount, arvolaSaveWritesThePasswordAndFourKeysInOrder)
{
    folder.write("Arvola.ini", "[Comm Setting]\r\nCommPortList=2134\r\n");
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    fill("smtp.site", "Site Admin", "admin@site", "mailpw");
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Saved !")});
    // The save keeps the existing section and appends [Email] with FromName, FromAddr, Host and
    // UseIMail=1, each line ending in CR LF.
    EXPECT_EQ(folder.read("Arvola.ini"),
              "[Comm Setting]\r\nCommPortList=2134\r\n[Email]\r\nFromName=Site Admin\r\n"
              "FromAddr=admin@site\r\nHost=smtp.site\r\nUseIMail=1\r\n");
    EXPECT_FALSE(folder.exists("Arvola.Ini")) << "one file whatever the case of its name";
    EXPECT_EQ(mailPassword(), "mailpw");
    stop();
    // A new start loads all four fields back, the password from its own file.
    start("ARV");
    EXPECT_EQ(control<QLineEdit>("SMTP_Edit")->text(), QStringLiteral("smtp.site"));
    EXPECT_EQ(control<QLineEdit>("EmailUserName_Edit")->text(), QStringLiteral("Site Admin"));
    EXPECT_EQ(control<QLineEdit>("Email_Edit")->text(), QStringLiteral("admin@site"));
    EXPECT_EQ(control<QLineEdit>("Edit5")->text(), QStringLiteral("mailpw"));
}

TEST_F(EmailAccount, kestrinSaveWritesKestrinIniButTheNextStartReadsArvolaIni)
{
    folder.write("arvola.ini", "[Email]\r\nHost=from.arvola\r\n");
    start();
    control<QLineEdit>("SMTP_Edit")->setText(QStringLiteral("from.kestrin"));
    control<QPushButton>("Button3")->click();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Saved !")});
    // The default start saves into its own edition's file. The next start still reads the other
    // file, so Host shows the value it already had.
    EXPECT_NE(folder.read("Kestrin.Ini").find("Host=from.kestrin\r\n"), std::string::npos);
    stop();
    start();
    EXPECT_EQ(control<QLineEdit>("SMTP_Edit")->text(), QStringLiteral("from.arvola"));
}

TEST_F(EmailAccount, kestrinSaveWritesTheFourKeysInOrder)
{
    folder.write("Kestrin.Ini", "[Other]\r\nk=v\r\n");
    start();
    control<QLineEdit>("SMTP_Edit")->setText(QStringLiteral("smtp.k"));
    control<QLineEdit>("EmailUserName_Edit")->setText(QStringLiteral("K Admin"));
    control<QLineEdit>("Email_Edit")->setText(QStringLiteral("k@site"));
    control<QPushButton>("Button3")->click();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Saved !")});
    // The existing section is kept, the four keys follow in the fixed order, and the other
    // edition's file is not created.
    EXPECT_EQ(folder.read("Kestrin.Ini"),
              "[Other]\r\nk=v\r\n[Email]\r\nFromName=K Admin\r\nFromAddr=k@site\r\n"
              "Host=smtp.k\r\nUseIMail=1\r\n");
    EXPECT_FALSE(folder.exists("Arvola.ini"));
}

TEST_F(EmailAccount, failedIniSaveAfterThePasswordIsReportedAndThePasswordStaysWritten)
{
    const std::string before = "[Email]\r\nHost=old.host\r\n";
    folder.write("Kestrin.Ini", before);
    start();
    secret("AfterPw9");
    control<QLineEdit>("Edit5")->setText(QStringLiteral("AfterPw9"));
    control<QLineEdit>("SMTP_Edit")->setText(QStringLiteral("new.host"));
    ReadOnlyGuard readOnly(folder.path("Kestrin.Ini"));
    control<QPushButton>("Button3")->click();
    // With the INI file guarded, the password is written first and stays. The INI file keeps its
    // bytes, and the box shows the reason alone, with no "Failed !" before it.
    EXPECT_EQ(boxes.texts, QStringList{ToQString("Unable to write to " + folder.path("Kestrin.Ini"))});
    EXPECT_EQ(folder.read("Kestrin.Ini"), before);
    EXPECT_EQ(mailPassword(), "AfterPw9");
}

TEST_F(EmailAccount, emptyPasswordIsStoredAsEmpty)
{
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    EXPECT_EQ(control<QLineEdit>("Edit5")->text(), QString())
        << "no mail password file: the field starts empty";
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    // An empty field is saved as an empty password rather than left unwritten.
    EXPECT_EQ(mailPassword(), "");
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Saved !")});
}

TEST_F(EmailAccount, passwordFieldTakesAtMost32Characters)
{
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    fill("h", "n", "a", "0123456789012345678901234567890123456789");
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    // Forty characters are typed and 32 are kept, because the field stops taking keys at 32.
    EXPECT_EQ(mailPassword(), "01234567890123456789012345678901");
}

TEST_F(EmailAccount, unwritableIniFileIsReportedAndKeptWhole)
{
    const std::string before = "[Email]\r\nHost=old.host\r\nFromName=Old\r\n";
    folder.write("Arvola.Ini", before);
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    fill("new.host", "New", "new@site", "Mail0pw!");
    ReadOnlyGuard readOnly(folder.path("Arvola.Ini"));
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    // The message carries the file's path converted to the code page text.
    EXPECT_EQ(boxes.texts, QStringList{ToQString("Unable to write to " + folder.path("Arvola.Ini"))});
    EXPECT_EQ(folder.read("Arvola.Ini"), before);
}

TEST_F(EmailAccount, failedPasswordWriteIsReportedAndNothingMoreIsWritten)
{
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    fill("new.host", "New", "new@site", "Mail0pw!");
    const ScopedProgramDir programDir(folder.dir());
    // A password file already exists before it is guarded, so the save fails at its first write.
    WriteMailPassword("previous");
    const std::string previous = folder.read("_IMail.$$$");
    ReadOnlyGuard readOnly(folder.path("_IMail.$$$"));
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    ASSERT_EQ(boxes.texts.size(), 1);
    // A refused save shows "Failed ! " before the reason, and nothing after the password is
    // written, so neither INI spelling appears.
    EXPECT_EQ(boxes.texts[0], ToQString("Failed ! Unable to write to " + folder.path("_IMail.$$$")));
    EXPECT_EQ(folder.read("_IMail.$$$"), previous);
    EXPECT_FALSE(folder.exists("Arvola.Ini"));
    EXPECT_FALSE(folder.exists("Arvola.ini"));
}

// Bytes 0x80 to 0xFF as a workstation program writes them: every one survives a load and a save
// of the e-mail page that edits nothing.
std::string highBytes(int from, int to)
{
    std::string bytes;
    // Inclusive at both ends: highBytes(0x80, 0xBF) gives 64 bytes.
    for (int b = from; b <= to; ++b)
        bytes += char(b);
    return bytes;
}

TEST_F(EmailAccount, storedBytesSurviveALoadAndASave)
{
    // High bytes sit in a comment line, another section and three e-mail keys. A save with no
    // edits must keep them all and add only UseIMail=1, which lands last because [Email] is the
    // last section.
    const std::string before =
        "; \x80\x81\x8D\x8F\x90\x9D\xA0\xFF\r\n[Other]\r\nKey=" + highBytes(0x80, 0xFF) +
        "\r\n[Email]\r\nHost=" + highBytes(0x80, 0xBF) + "\r\nFromName=" + highBytes(0xC0, 0xFF) +
        "\r\nFromAddr=" + highBytes(0x80, 0xFF) + "\r\n";
    folder.write("Arvola.ini", before);
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Saved !")});
    EXPECT_EQ(folder.read("Arvola.ini"), before + "UseIMail=1\r\n");
}

TEST_F(EmailAccount, storedMailPasswordBytesSurviveALoadAndASave)
{
    // Four rounds of 32 bytes: 0x80 to 0x9F, 0xA0 to 0xBF, 0xC0 to 0xDF and 0xE0 to 0xFF.
    // Thirty-two is exactly the field's limit, so no byte is cut.
    for (int from = 0x80; from <= 0xFF; from += 32) {
        const std::string password = highBytes(from, from + 31);
        secret(password);
        const ScopedProgramDir programDir(folder.dir());
        WriteMailPassword(password);
        start("ARV");
        signIn(ArvolaOperator, ArvolaPassword);
        QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Saved !")});
        EXPECT_EQ(mailPassword(), password) << "bytes from " << from;
        boxes.clear();
    }
}

TEST_F(EmailAccount, windowsTextShowsItsCharacters)
{
    folder.write("Arvola.ini", "[Email]\r\nFromName=\x4D\xFC\x6C\x6C\x65\x72\r\nHost=smtp.\x80\r\n");
    start("ARV");
    // Stored bytes appear in the edits as the code page's characters.
    EXPECT_EQ(control<QLineEdit>("EmailUserName_Edit")->text(), QString::fromUtf8("M\u00fcller"));
    EXPECT_EQ(control<QLineEdit>("SMTP_Edit")->text(), QString::fromUtf8("smtp.\u20ac"));
}

TEST_F(EmailAccount, characterTheCodePageCannotHoldIsRefusedAndNothingIsWritten)
{
    folder.write("Arvola.ini", "[Email]\r\nHost=old\r\n");
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    control<QLineEdit>("EmailUserName_Edit")->setFocus();
    control<QLineEdit>("EmailUserName_Edit")->selectAll();
    // Typed as a keyboard with that letter sends it (keyClicks takes only ASCII).
    for (const QChar c : QString::fromUtf8("\u0141ukasz"))
        QTest::sendKeyEvent(QTest::Click, control<QLineEdit>("EmailUserName_Edit"), Qt::Key_unknown,
                            QString(c), Qt::NoModifier);
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    // The name cannot be converted, so the save is refused before any write.
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral(
                               "Failed ! A character cannot be stored in code page WINDOWS-1252.")});
    EXPECT_EQ(folder.read("Arvola.ini"), "[Email]\r\nHost=old\r\n");
    EXPECT_FALSE(folder.exists("_IMail.$$$"));
}

// A case-sensitive disk holding both spellings: the start-up load and the e-mail save use one
// of them, and the next start shows what was saved.
TEST_F(EmailAccount, loadAndSaveMeetInOneFileWhenBothSpellingsExist)
{
    folder.write("Arvola.ini", "[Email]\r\nHost=lower.i\r\n");
    folder.write("Arvola.Ini", "[Email]\r\nHost=upper.i\r\n");
    start("ARV");
    // With both spellings present, the start-up load shows the upper-case file, the save writes
    // that same file, and the lower-case file keeps its bytes.
    EXPECT_EQ(control<QLineEdit>("SMTP_Edit")->text(), QStringLiteral("upper.i"));
    signIn(ArvolaOperator, ArvolaPassword);
    fill("saved.host", "n", "a@b", "pw");
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Saved !")});
    stop();
    start("ARV");
    EXPECT_EQ(control<QLineEdit>("SMTP_Edit")->text(), QStringLiteral("saved.host"));
    EXPECT_EQ(folder.read("Arvola.ini"), "[Email]\r\nHost=lower.i\r\n") << "the other spelling is left alone";
}

TEST_F(EmailAccount, mailPasswordFileIsCreatedPrivate)
{
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    fill("h", "n", "a", "Pw4mail");
    // A zero umask lets the file's mode come only from what the program asks for; the old mask is
    // put back right after the press.
    const mode_t umaskBefore = ::umask(0);
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    ::umask(umaskBefore);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(folder.path("_IMail.$$$").c_str(), &info), 0);
    // 07777 keeps the permission, set-id and sticky bits, and only the owner may read and write.
    EXPECT_EQ(info.st_mode & 07777, mode_t(0600));
}

} // namespace
