// The window on a replicated product database: "Kestrin" names the run's PostgreSQL primary and
// its streaming standby (the standby first) and asks for the server that takes writes. The tests
// stop the primary and promote the standby under a signed-in operator; each puts the pair back as
// it was before the next.

#include "WindowFixture.h"

#include <QProcess>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How much later than its bound an action may come back: the program's grace, the driver's
// rounding and a loaded machine.
constexpr auto Margin = 5s;
constexpr auto Bound = std::chrono::seconds(TestBound);
// An action that meets a lost connection may open two hosts and run its statements again.
constexpr auto ActionBound = 3 * Bound + Margin;
// How long a change may take to reach the standby.
constexpr auto ReplicationWait = 20s;

const std::string Address = std::string("http://") + ARVSET_WEBMAIL_HOST + "/email";

// Runs a command of the run's server (ARVSET_TEST_PG_<what>), waiting at most a minute.
bool runServerCommand(const char *what)
{
    const QString command = QString::fromStdString(ServerSetting(what));
    if (command.isEmpty())
        return false;
    QProcess process;
    process.start(command, {});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The first column of each row of a select on one server of the pair ("Primary", "Standby"), on a
// connection of its own; nothing when the server cannot be reached or the select fails.
std::optional<std::vector<std::string>> firstColumnOn(const char *dsn, const std::string &sql)
{
    try {
        Connection connection;
        connection.setAliasName(dsn);
        connection.params() = {"User Name=" + TestDb::UserName(), "Password=" + TestDb::Password()};
        connection.open();
        std::vector<std::string> rows;
        for (const std::vector<OdbcValue> &row : connection.run({sql, {}}, OdbcSession::AllRows).rows)
            rows.push_back(FromQString(row.at(0).text));
        return rows;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool inRecovery(const char *dsn)
{
    return firstColumnOn(dsn, "select pg_is_in_recovery()") == std::vector<std::string>{"1"};
}

const std::string UrlSelect =
    "select i_value from av_ini where i_user = '-' and i_group = 'Email' and i_entry = 'URL1'";

class Failover : public WindowTest
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet(KestrinPairVariable))
            GTEST_SKIP() << "this program's Kestrin is not the replicated pair";
        // A test that ended before it put the pair back leaves it to this one.
        if (inRecovery("Primary") || !inRecovery("Standby")) {
            m_pairChanged = true;
            ASSERT_NO_FATAL_FAILURE(resetPair());
        }
        WindowTest::SetUp();
    }

    void TearDown() override
    {
        WindowTest::TearDown();
        if (m_pairChanged)
            resetPair();
    }

    void resetPair()
    {
        TestDb::Close();
        ASSERT_TRUE(runServerCommand("PAIR_RESET")) << "the pair could not be made again";
        m_pairChanged = false;
        ASSERT_TRUE(inRecovery("Standby"));
        ASSERT_FALSE(inRecovery("Primary"));
    }

    void stopPrimary()
    {
        m_pairChanged = true;
        ASSERT_TRUE(runServerCommand("STOP"));
        ASSERT_FALSE(firstColumnOn("Primary", "select 1"));
    }

    void promoteStandby()
    {
        m_pairChanged = true;
        ASSERT_TRUE(runServerCommand("PROMOTE"));
        ASSERT_FALSE(inRecovery("Standby"));
    }

    // The start on the pair, signed in, with the address stored and seen on the standby.
    void startAndStoreTheAddress()
    {
        start();
        ASSERT_FALSE(window->terminationRequested());
        signInKestrin();
        ASSERT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));
        QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
        EXPECT_LT(pressSet(), Bound + Margin);
        ASSERT_EQ(boxes.texts, QStringList{QStringLiteral("Web Mail Enabled")}) << shownBoxes();
        ASSERT_TRUE(standbyShows({Address})) << "the address did not reach the standby";
        boxes.clear();
    }

    // Whether the standby's rows of the address come to be these, within the replication wait.
    static bool standbyShows(const std::vector<std::string> &rows)
    {
        const auto until = Clock::now() + ReplicationWait;
        while (Clock::now() < until) {
            if (firstColumnOn("Standby", UrlSelect) == rows)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // The address rows on whichever server takes writes, on a new connection.
    static std::vector<std::vector<std::string>> urlRows()
    {
        TestDb::Close();
        return TestDb::Query(UrlSelect);
    }

    // Presses "Set" as the operator does; how long until the window was back (also kept in the
    // test's report, "set1_ms", "set2_ms" and so on, for the figures of the documentation).
    std::chrono::milliseconds pressSet()
    {
        const auto begun = Clock::now();
        QTest::mouseClick(control<QPushButton>("KS_Set11"), Qt::LeftButton);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
        RecordProperty("set" + std::to_string(++m_sets) + "_ms", int(took.count()));
        return took;
    }

    std::string shownBoxes() const { return FromQString(boxes.texts.join(QLatin1Char('|'))); }

    // Closes the window; its log ends with the end line.
    void expectLogEnds()
    {
        stop();
        const auto log = folder.logMessages();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "--- End ---");
    }

private:
    bool m_pairChanged = false;
    int m_sets = 0;
};

// The standby is listed first: the start lands on the primary, and what "Set" stores there reaches
// the standby.
TEST_F(Failover, startOnThePairLandsOnThePrimaryAndASetReachesTheStandby)
{
    ASSERT_NO_FATAL_FAILURE(startAndStoreTheAddress());
    EXPECT_EQ(urlRows(), (std::vector<std::vector<std::string>>{{Address}}));
    EXPECT_EQ(firstColumnOn("Primary", UrlSelect), std::vector<std::string>{Address});
    ASSERT_NO_FATAL_FAILURE(expectLogEnds());
}

// Primary stopped and standby promoted between two "Set"s: the second stores on the new primary
// and is confirmed, with no other box, and the key still has one row.
TEST_F(Failover, failoverBetweenTwoSetsStoresOnTheNewPrimaryWithoutABox)
{
    ASSERT_NO_FATAL_FAILURE(startAndStoreTheAddress());
    ASSERT_NO_FATAL_FAILURE(stopPrimary());
    ASSERT_NO_FATAL_FAILURE(promoteStandby());

    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    EXPECT_LT(pressSet(), ActionBound);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Web Mail Disabled")}) << shownBoxes();
    EXPECT_EQ(urlRows(), (std::vector<std::vector<std::string>>{{""}}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_NO_FATAL_FAILURE(expectLogEnds());
}

// Primary stopped, standby not yet promoted: no server takes writes. "Set" shows the refusal once
// and stores nothing; once the standby is promoted the same "Set" stores and is confirmed.
TEST_F(Failover, setWhileTheStandbyIsStillReadOnlyShowsTheRefusalOnceAndWorksOncePromoted)
{
    ASSERT_NO_FATAL_FAILURE(startAndStoreTheAddress());
    ASSERT_NO_FATAL_FAILURE(stopPrimary());

    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    EXPECT_LT(pressSet(), ActionBound);
    ASSERT_EQ(boxes.texts.size(), 1) << shownBoxes();
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("read-only"))) << boxes.texts[0].toStdString();
    EXPECT_EQ(firstColumnOn("Standby", UrlSelect), std::vector<std::string>{Address});

    ASSERT_NO_FATAL_FAILURE(promoteStandby());
    boxes.clear();
    EXPECT_LT(pressSet(), ActionBound);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Web Mail Disabled")}) << shownBoxes();
    EXPECT_EQ(urlRows(), (std::vector<std::vector<std::string>>{{""}}));
    ASSERT_NO_FATAL_FAILURE(expectLogEnds());
}

// A start while no server takes writes ends as a failed start does, at once, with the reasons of
// both hosts in its log line.
TEST_F(Failover, startWhileNoServerTakesWritesEndsTheStartWithBothReasons)
{
    ASSERT_NO_FATAL_FAILURE(stopPrimary());
    const auto begun = Clock::now();
    start();
    const auto took = Clock::now() - begun;
    RecordProperty("start_ms", int(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, Bound + Margin);
    EXPECT_TRUE(window->terminationRequested());
    EXPECT_TRUE(boxes.texts.isEmpty());
    stop();
    const auto log = folder.logMessages();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].rfind("DB:", 0), 0u) << log[1];
    EXPECT_NE(log[1].find("read-only"), std::string::npos) << log[1];
    EXPECT_NE(log[1].find("Connection refused"), std::string::npos) << log[1];
    EXPECT_EQ(log[2], "--- End ---");
}

// Two listeners that accept and never answer, listed before the live primary: each costs its own
// host's bound, and the opening then reaches the primary.
TEST(FailoverOpening, silentHostsBeforeThePrimaryCostEachItsOwnBound)
{
    if (!qEnvironmentVariableIsSet(KestrinPairVariable))
        GTEST_SKIP() << "this program has no silent listeners";
    Connection connection;
    connection.setAliasName("SilentFirst");
    connection.params() = {"User Name=" + TestDb::UserName(), "Password=" + TestDb::Password()};
    const auto begun = Clock::now();
    EXPECT_NO_THROW(connection.open());
    const auto took = Clock::now() - begun;
    RecordProperty("open_ms", int(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_TRUE(connection.isOpen());
    EXPECT_GE(took, SilentListenerCount * Bound - 200ms);
    EXPECT_LT(took, SilentListenerCount * Bound + Margin);
}

} // namespace
