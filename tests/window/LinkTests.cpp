// The window on a link to the database server that misbehaves after the start: "Kestrin" goes
// through the tests' relay here, with bounds of TestBound seconds.

#include "WindowFixture.h"

#include <QProcess>
#include <QTimer>
#include <chrono>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How much later than its bound a failure may come: the program's grace, the driver's rounding and
// a loaded machine.
constexpr auto Margin = 5s;
constexpr auto Bound = std::chrono::seconds(TestBound);
// How much longer than its bound the program waits for a call.
constexpr auto Grace = 1s;

const std::string Address = std::string("http://") + ARVSET_WEBMAIL_HOST + "/email";

class Link : public WindowTest
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet(KestrinRelayedVariable))
            GTEST_SKIP() << "this program's Kestrin does not go through the relay";
        WindowTest::SetUp();
        start();
        signInKestrin();
        ASSERT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));
    }

    static std::vector<std::vector<std::string>> urlRows()
    {
        return TestDb::Query(
            "select i_value from av_ini where i_user = '-' and i_group = 'Email' and i_entry = 'URL1'");
    }

    // With the address stored and the box cleared, after the connection went: "Set" meets the
    // lost connection, runs its update again on a new one and is confirmed at once, with no other
    // box; the key keeps its one row, now empty.
    void expectClearingStoresAtOnce()
    {
        EXPECT_LT(pressSet(), Bound);
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Web Mail Disabled")})
            << boxes.texts.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(urlRows(), (std::vector<std::vector<std::string>>{{""}}));
    }

    // Presses "Set" as the operator does; how long until the window was back.
    std::chrono::milliseconds pressSet()
    {
        const auto begun = Clock::now();
        QTest::mouseClick(control<QPushButton>("KS_Set11"), Qt::LeftButton);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
    }
};

// The link goes silent after the sign-in: "Set" fails at the bound with one box and no
// confirmation, the window goes on handling its own events meanwhile under the busy pointer, and
// the next "Set", with the link back, stores the address once.
TEST_F(Link, silentAfterSignInFailsTheSetAtTheBoundAndTheNextSetStoresOnceTheLinkIsBack)
{
    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    bool handledMeanwhile = false;
    bool busyMeanwhile = false;
    std::chrono::milliseconds took;
    {
        ScopedRelayMode silent(LinkRelay::Mode::Silent);
        // The timer stands for the window's own events (drawing it, among them).
        QTimer::singleShot(500, window.get(), [&] {
            handledMeanwhile = true;
            busyMeanwhile = QApplication::overrideCursor() != nullptr;
        });
        took = pressSet();
    }
    EXPECT_GE(took, Bound - 200ms);
    EXPECT_LT(took, Bound + Margin);
    // One bound and its grace, not a second wait (a select or a reopening on the silent link,
    // which a driver that keeps the login bound itself ends after one more bound).
    EXPECT_LT(took, Bound + Grace + 1200ms);
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_NE(boxes.texts[0], QStringLiteral("Web Mail Enabled"));
    EXPECT_TRUE(handledMeanwhile);
    EXPECT_TRUE(busyMeanwhile);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    boxes.clear();
    EXPECT_LT(pressSet(), Bound);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Web Mail Enabled")});
    EXPECT_EQ(urlRows(), (std::vector<std::vector<std::string>>{{Address}}));
}

// The link is cut after the sign-in, then again: each "Set" finds the server on a new connection
// at once. Without a row the insert stores the address and is confirmed; with one, the update that
// met the cut link runs again on a new connection and is confirmed, with no failure shown.
TEST_F(Link, cutAfterSignInThenSetTwiceStoresBothWithoutAFailure)
{
    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    TestRelay().cut();
    EXPECT_LT(pressSet(), Bound);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Web Mail Enabled")});
    EXPECT_EQ(urlRows(), (std::vector<std::vector<std::string>>{{Address}}));

    boxes.clear();
    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    TestRelay().cut();
    ASSERT_NO_FATAL_FAILURE(expectClearingStoresAtOnce());
}

// The server restarts between two "Set"s: the second meets the closed connection, runs its update
// again on a new one and is confirmed, with no failure shown and one row.
TEST_F(Link, serverRestartedBetweenTwoSetsStoresTheSecondWithoutAFailure)
{
    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    pressSet();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Web Mail Enabled")});

    boxes.clear();
    ASSERT_EQ(QProcess::execute(QString::fromStdString(ServerSetting("STOP")), {}), 0);
    ASSERT_EQ(QProcess::execute(QString::fromStdString(ServerSetting("START")), {}), 0);
    TestDb::Close();
    QTest::mouseClick(control<QCheckBox>("KS_CB11"), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(expectClearingStoresAtOnce());
}

} // namespace
