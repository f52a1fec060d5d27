#include "CallThread.h"
#include "Database.h"
#include "Failure.h"
#include "LinkRelay.h"
#include "OptionTable.h"
#include "RunnerFixture.h"
#include "TestSupport.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How much later than its bound a failure may come: the driver's own rounding and a loaded machine.
constexpr auto Margin = 5s;

// The outcome of a call that may hang: the text of its DbFailure (empty when it succeeded), and
// how long it took; nothing when it had not ended by the bound plus the margin. A call still
// running then is left to its thread, so that no test hangs the suite.
struct Outcome
{
    bool ended = false;
    std::string failure;
    std::chrono::milliseconds took{0};
};

template <class Call> Outcome runBounded(Call call)
{
    auto result = std::make_shared<std::promise<std::string>>();
    std::future<std::string> done = result->get_future();
    const auto start = Clock::now();
    std::thread([result, call]() mutable {
        try {
            call();
            result->set_value(std::string());
        } catch (const std::exception &failure) {
            result->set_value(failure.what());
        }
    }).detach();
    Outcome outcome;
    if (done.wait_for(std::chrono::seconds(TestBound) + Margin) != std::future_status::ready)
        return outcome;
    outcome.ended = true;
    outcome.failure = done.get();
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return outcome;
}

// "Bounded" sets the drivers' own timeouts beside the program's bounds (MariaDB's driver takes no
// other); "BoundedByProgram" sets the program's alone, which it must keep by itself.
const char *const BoundedAliases[] = {"Bounded", "BoundedByProgram"};

void UseBoundedLogin(Connection &connection, const char *alias = "Bounded")
{
    UseTestLogin(connection);
    connection.setAliasName(alias);
}

// A runner on a bounded data source, whole in one piece that a thread left waiting may keep.
struct BoundedRunner
{
    explicit BoundedRunner(const char *alias = "Bounded") { UseBoundedLogin(connection, alias); }
    // Runs a statement, its failures added to shown.
    RunResult run(const Statement &statement, QueryMode mode)
    {
        return Collected(runner.RunSQL(statement, mode), shown);
    }
    Connection connection;
    std::vector<std::string> shown;
    StatementRunner runner{connection};
};

TEST(Bounds, comeFromTheDataSourceWithFifteenAndThirtySecondsByDefault)
{
    Connection connection;
    UseTestLogin(connection);
    connection.open();
    EXPECT_EQ(connection.loginTimeout(), 15);
    EXPECT_EQ(connection.queryTimeout(), 30);
    Connection bounded;
    UseBoundedLogin(bounded);
    bounded.open();
    EXPECT_EQ(bounded.loginTimeout(), TestBound);
    EXPECT_EQ(bounded.queryTimeout(), TestBound);
}

// The opening of a server that accepts the connection and then says nothing gives up at its bound
// with the driver's text, which never holds the password.
TEST(Bounds, openingOfASilentServerFailsAtTheBound)
{
    if (!ServerBackend())
        GTEST_SKIP() << "SQLite has no link";
    ScopedRelayMode silent(LinkRelay::Mode::Silent);
    for (const char *alias : BoundedAliases) {
        auto connection = std::make_shared<Connection>();
        UseBoundedLogin(*connection, alias);
        const Outcome outcome = runBounded([connection] { connection->open(); });
        ASSERT_TRUE(outcome.ended) << alias << ": the opening was still waiting";
        EXPECT_FALSE(outcome.failure.empty()) << alias;
        EXPECT_GE(outcome.took, std::chrono::milliseconds(TestBound * 1000 - 200)) << alias;
        EXPECT_EQ(outcome.failure.find(TestDb::Password()), std::string::npos) << alias;
    }
}

// A server that says nothing to the login fails the opening at the login bound, not at the longer
// statement bound of the same data source.
TEST(Bounds, openingOfASilentServerFailsAtTheLoginBoundNotTheStatementBound)
{
    if (!ServerBackend())
        GTEST_SKIP() << "SQLite has no link";
    auto connection = std::make_shared<Connection>();
    UseBoundedLogin(*connection, "SplitBounds");
    connection->open();
    EXPECT_EQ(connection->loginTimeout(), TestBound);
    EXPECT_EQ(connection->queryTimeout(), SplitQueryBound);
    connection->close();
    Outcome outcome;
    {
        ScopedRelayMode silent(LinkRelay::Mode::Silent);
        outcome = runBounded([connection] { connection->open(); });
    }
    ASSERT_TRUE(outcome.ended) << "the opening was still waiting";
    EXPECT_FALSE(outcome.failure.empty());
    EXPECT_GE(outcome.took, std::chrono::milliseconds(TestBound * 1000 - 200));
    EXPECT_LT(outcome.took, std::chrono::seconds(SplitQueryBound));
    // The opening given up ends once the link is back, before the process does: the driver's
    // libraries are not torn down under it.
    for (int i = 0; i < 200 && CallThread::abandonedCalls() != 0; ++i)
        std::this_thread::sleep_for(50ms);
}

// A database call started while another still waits (by something the waiting thread handles
// meanwhile, as the window handles its events) is refused at once, and never runs over the first:
// the first ends as it would have, and the refused statement changed nothing.
TEST(Bounds, callStartedWhileAnotherWaitsIsRefusedAndTheFirstRunsOn)
{
    TestDb::Reset();
    TestDb::CreateSchema();
    TestDb::AddOperator("held", "p0");
    struct Scene
    {
        Connection holder;
        Connection waiter;
        std::vector<std::string> shown;
        StatementRunner holding{holder};
        StatementRunner runner{waiter};
        RunResult run(const Statement &statement, QueryMode mode)
        {
            return Collected(runner.RunSQL(statement, mode), shown);
        }
        bool intruded = false;
        bool intrusionRan = true;
        std::size_t shownByIntrusion = 0;
        int refusedByTheConnection = 0;
        bool outerRan = false;
    };
    auto scene = std::make_shared<Scene>();
    UseTestLogin(scene->holder);
    UseTestLogin(scene->waiter);
    scene->holder.open();
    scene->waiter.open();
    // The holder changes the row in a transaction of its own: the waiter's change of it waits.
    scene->holder.beginTransaction();
    ASSERT_TRUE(
        scene->holding
            .RunSQL({"update sysopr set Password = 'holder' where userid = 'held'", {}}, QueryMode::Command)
            .ran());
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([scene, done] {
        Scene &s = *scene;
        s.waiter.setWaitHook([&s] {
            if (s.intruded)
                return;
            s.intruded = true;
            s.intrusionRan = s.run({"insert into sysopr (userid, Password) values ('intruder', '')", {}},
                                   QueryMode::Command)
                                 .ran();
            s.shownByIntrusion = s.shown.size();
            // The connection itself refuses as well, whatever is asked of it.
            const std::function<void()> calls[] = {
                [&s] {
                    s.waiter.run({"delete from sysopr", {}}, 0);
                },
                [&s] { s.waiter.beginTransaction(); },
                [&s] { s.waiter.open(); },
            };
            for (const auto &call : calls) {
                try {
                    call();
                } catch (const DbFailure &failure) {
                    if (failure.kind() == DbFailure::Kind::Busy)
                        ++s.refusedByTheConnection;
                }
            }
            s.holder.rollback();
        });
        s.outerRan =
            s.run({"update sysopr set Password = 'waiter' where userid = 'held'", {}}, QueryMode::Command)
                .ran();
        s.waiter.setWaitHook({});
        done->set_value();
    }).detach();
    ASSERT_EQ(ended.wait_for(20s), std::future_status::ready) << "the calls were still waiting";
    EXPECT_TRUE(scene->intruded);
    EXPECT_FALSE(scene->intrusionRan);
    ASSERT_EQ(scene->shownByIntrusion, 1u);
    EXPECT_NE(scene->shown.front().find("while another"), std::string::npos) << scene->shown.front();
    EXPECT_EQ(scene->refusedByTheConnection, 3);
    EXPECT_TRUE(scene->outerRan);
    EXPECT_EQ(scene->shown.size(), 1u) << scene->shown.back();
    EXPECT_EQ(TestDb::Query("select userid, Password from sysopr"),
              (std::vector<std::vector<std::string>>{{"held", "waiter"}}));
    // The runner goes on as before.
    EXPECT_TRUE(scene->run({"select * from sysopr", {}}, QueryMode::Query).hasRows());
    EXPECT_EQ(scene->shown.size(), 1u);
}

// A statement on a link that goes silent fails at its bound (the program's own, as PostgreSQL's
// driver would wait for ever) and shows why once; the next, with the link back, runs on a new
// connection.
TEST(Bounds, statementOnASilentLinkFailsAtTheBoundAndTheNextRunsOnceTheLinkIsBack)
{
    if (!ServerBackend())
        GTEST_SKIP() << "SQLite has no link";
    for (const char *alias : BoundedAliases) {
        auto bounded = std::make_shared<BoundedRunner>(alias);
        const Statement select{"select 1", {}};
        ASSERT_TRUE(bounded->run(select, QueryMode::Query).hasRows()) << alias;
        Outcome outcome;
        {
            ScopedRelayMode silent(LinkRelay::Mode::Silent);
            outcome = runBounded([bounded, select] {
                if (bounded->run(select, QueryMode::Query).hasRows())
                    throw std::runtime_error("the statement ran on a silent link");
            });
        }
        ASSERT_TRUE(outcome.ended) << alias << ": the statement was still waiting";
        EXPECT_TRUE(outcome.failure.empty()) << alias << ": " << outcome.failure;
        EXPECT_GE(outcome.took, std::chrono::milliseconds(TestBound * 1000 - 200)) << alias;
        // One bound and its grace, not two: a driver's read timeout that reports the connection lost is
        // not tried again on the silent link.
        EXPECT_LT(outcome.took, std::chrono::milliseconds(TestBound * 1000 + 1500)) << alias;
        ASSERT_EQ(bounded->shown.size(), 1u) << alias;
        EXPECT_EQ(bounded->shown.front().find(TestDb::Password()), std::string::npos) << alias;
        EXPECT_TRUE(bounded->run(select, QueryMode::Query).hasRows()) << alias;
        EXPECT_EQ(bounded->shown.size(), 1u) << alias << ": " << bounded->shown.back();
    }
}

// A statement on a SQLite file another connection holds in a write transaction waits as long as
// its bound, then fails with SQLite's own word for it; the next, once the file is free, runs.
TEST(Bounds, writeToALockedSqliteFileFailsAtTheBoundAndSaysLocked)
{
    if (ServerBackend())
        GTEST_SKIP() << "a server has no file lock";
    TestDb::Reset();
    TestDb::CreateSchema();
    Connection holder;
    UseTestLogin(holder);
    holder.open();
    StatementRunner holding(holder);
    holder.beginTransaction();
    ASSERT_TRUE(
        holding
            .RunSQL({"insert into sysopr (userid, Password) values ('holder', '')", {}}, QueryMode::Command)
            .ran());

    auto bounded = std::make_shared<BoundedRunner>();
    const Outcome outcome = runBounded([bounded] {
        bounded->run({"insert into sysopr (userid, Password) values ('waiter', '')", {}}, QueryMode::Command);
    });
    ASSERT_TRUE(outcome.ended) << "the statement was still waiting";
    EXPECT_GE(outcome.took, std::chrono::milliseconds(TestBound * 1000 - 200));
    ASSERT_EQ(bounded->shown.size(), 1u);
    EXPECT_NE(bounded->shown.front().find("locked"), std::string::npos) << bounded->shown.front();

    holder.rollback();
    EXPECT_TRUE(
        bounded->run({"insert into sysopr (userid, Password) values ('waiter', '')", {}}, QueryMode::Command)
            .ran());
    EXPECT_EQ(TestDb::Query("select userid from sysopr"),
              (std::vector<std::vector<std::string>>{{"waiter"}}));
}

using BusyTest = RunnerTest;

// The busy pointer is on while the runner is at the database (the statement with its rows), off
// while a failure is shown, as the caller shows it once the statement is back, and off after,
// whether the statement ran or failed.
TEST_F(BusyTest, isOnDuringEachStatementAndOffForItsFailureBox)
{
    std::vector<std::string> events;
    bool busy = false;
    StatementRunner watched(connection);
    const auto show = [&](const RunResult &result) {
        for (std::size_t i = 0; i < result.failures.size(); ++i)
            events.push_back(busy ? "box busy" : "box");
    };
    watched.setBusyHook([&](bool on) {
        events.push_back(on ? "on" : "off");
        busy = on;
    });
    TestDb::AddOperator("first", "p1");
    RunResult found = watched.RunSQL({"select * from sysopr", {}}, QueryMode::Query);
    ASSERT_TRUE(found.hasRows());
    // The rows and their values come with the statement, in its one wait: reading them waits for
    // nothing.
    EXPECT_EQ(found.text(0, "userid"), "first");
    EXPECT_EQ(found.rows.size(), 1u);
    show(found);
    EXPECT_EQ(events, (std::vector<std::string>{"on", "off"}));
    events.clear();
    const RunResult failed = watched.RunSQL({"select * from no_such_table", {}}, QueryMode::Query);
    EXPECT_FALSE(failed.hasRows());
    show(failed);
    EXPECT_EQ(events, (std::vector<std::string>{"on", "off", "box"}));
    EXPECT_FALSE(busy);
}

// A write is one wait for the operator, whatever it takes: the insert of a new key, with its
// transaction calls, keeps the pointer busy from the first statement to the commit.
TEST_F(BusyTest, aWriteIsOneWaitFromItsFirstStatementToItsCommit)
{
    std::vector<std::string> events;
    StatementRunner watched(connection);
    watched.setBusyHook([&](bool on) { events.push_back(on ? "on" : "off"); });
    for (const char *value : {"1", "0"}) {
        events.clear();
        const auto written = DBIni_Write(watched, "-", "Cards", "HidePin", value);
        for (std::size_t i = 0; i < written.failures.size(); ++i)
            events.push_back("box");
        EXPECT_TRUE(written.isStored()) << value;
        EXPECT_EQ(events, (std::vector<std::string>{"on", "off"})) << value;
    }
    EXPECT_EQ(TestDb::OptionRows(), (std::vector<std::string>{"-/Cards/HidePin=0"}));
}

} // namespace
