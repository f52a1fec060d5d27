#include "Records.h"
#include "SiteOptions.h"
#include "WindowFixture.h"

#include <QRandomGenerator>
#include <optional>

namespace {

// The build setting, so that a build for another host passes too.
const std::string WebAddress = std::string("http://") + ARVSET_WEBMAIL_HOST + "/email";

class WebEmail : public WindowTest
{
protected:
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
    static constexpr const char *Login = "arvset_narrow";

    explicit InsertOnlyAccount(const ProgramFolder &folder)
    {
        if (CurrentBackend() == Backend::Sqlite) {
            TestDb::Exec("alter table av_ini rename to av_ini_rows");
            TestDb::Exec("create view av_ini as select i_user, i_group, i_entry, i_value from av_ini_rows");
            TestDb::Exec("create trigger av_ini_insert instead of insert on av_ini begin insert into "
                         "av_ini_rows values (new.i_user, new.i_group, new.i_entry, new.i_value); end");
            return;
        }
        drop();
        const char *const letters = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        for (int i = 0; i < 20; ++i)
            m_password += letters[QRandomGenerator::global()->bounded(57)];
        m_password += "#1";
        const std::string database = ServerSetting("DATABASE");
        const bool postgres = CurrentBackend() == Backend::Postgres;
        const std::string account = postgres ? Login : std::string("'") + Login + "'@'127.0.0.1'";
        const std::string on = postgres ? "" : database + ".";
        try {
            TestDb::Exec(postgres ? "create role " + account + " login password '" + m_password + "'"
                                  : "create user " + account + " identified by '" + m_password + "'");
        } catch (const std::exception &) {
            // The statement's text, which the failure repeats, holds the password.
            throw std::runtime_error("the test login could not make the login " + account);
        }
        TestDb::Exec("grant select on " + on + "sysopr to " + account);
        TestDb::Exec("grant select, insert on " + on + "av_ini to " + account);
        WriteCredentialFile(folder.path("Kestrin.tab"), Login, m_password);
    }
    ~InsertOnlyAccount()
    {
        try {
            drop();
        } catch (const std::exception &failure) {
            ADD_FAILURE() << failure.what();
        }
    }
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
    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    pressSet();
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes.texts[0].contains(QLatin1String(InsertOnlyAccount::refusal())))
        << boxes.texts[0].toStdString();
    EXPECT_EQ(urlRows(), (std::vector<std::vector<std::string>>{{WebAddress}}));

    // The same action of the store on the window's login, counted: nothing else is tried.
    const auto connection = editionConnection("KST");
    ASSERT_TRUE(connection->isOpen()) << openFailure;
    StatementRunner runner(*connection);
    const Outcome stored = StoreWebEmailSwitch(runner, false);
    EXPECT_FALSE(stored.isStored());
    const std::vector<std::string> &shown = stored.failures;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(InsertOnlyAccount::refusal()), std::string::npos) << shown[0];
    EXPECT_EQ(urlRows(), (std::vector<std::vector<std::string>>{{WebAddress}}));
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
    EXPECT_TRUE(urlRows().empty());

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
    EXPECT_TRUE(control<QCheckBox>("KS_CB11")->isChecked());
    signInKestrin();
    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    pressSet();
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
    TestDb::Exec("drop table av_ini");
    pressSet();
    // The select's failure: the update's would say the same again.
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Invalid object name 'av_ini'. ")))
        << boxes.texts[0].toStdString();
}

} // namespace
