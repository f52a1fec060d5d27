#include "Database.h"
#include "OdbcError.h"

#include <gtest/gtest.h>

namespace {

using Kind = OdbcError::Kind;

struct KindCase
{
    const char *name;
    const char *sqlState;
    int native;
    const char *text;
    Kind kind;
};

// What each engine's driver reports for the failures the program treats apart, and their kind.
const KindCase KindCases[] = {
    {"sqliteMissingTable", "HY000", 1, "no such table: cardsext (1)", Kind::MissingTable},
    {"postgresMissingRelation", "42P01", 7, "ERROR: relation \"cardsext\" does not exist;",
     Kind::MissingTable},
    {"mariadbMissingTable", "42S02", 1146, "Table 'arvset.cardsext' doesn't exist", Kind::MissingTable},
    {"odbc2MissingTable", "S0002", 0, "Table 'x.av_ini' doesn't exist", Kind::MissingTable},
    {"postgresSerialization", "40001", 7, "ERROR: could not serialize access", Kind::WriteConflict},
    {"postgresDeadlock", "40P01", 7, "ERROR: deadlock detected", Kind::WriteConflict},
    {"mariadbDeadlock", "40001", 1213, "Deadlock found when trying to get lock", Kind::WriteConflict},
    {"mariadbLockWait", "HY000", 1205, "Lock wait timeout exceeded; try restarting transaction",
     Kind::WriteConflict},
    {"sqliteBusy", "HY000", 5, "database is locked (5)", Kind::WriteConflict},
    {"driverTimeout", "HYT00", 0, "Timeout expired", Kind::NoAnswer},
    {"serverStatementTimeout", "57014", 0, "ERROR: canceling statement due to statement timeout",
     Kind::NoAnswer},
    {"linkFailure", "08S01", 0, "Communication link failure", Kind::ConnectionLost},
    {"mariadbGoneAway", "HY000", 2006, "MySQL server has gone away", Kind::ConnectionLost},
    {"mariadbLost", "HY000", 2013, "Lost connection to server during query", Kind::ConnectionLost},
    // PostgreSQL ends the session with these when its server stops (a restart, a failover), when
    // another session crashed it, and while it is starting.
    {"postgresShutDown", "57P01", 7, "FATAL: terminating connection due to administrator command",
     Kind::ConnectionLost},
    {"postgresCrashShutDown", "57P02", 7,
     "FATAL: terminating connection because of crash of another server process", Kind::ConnectionLost},
    {"postgresStarting", "57P03", 7, "FATAL: the database system is starting up", Kind::ConnectionLost},
    {"postgresOpeningRefused", "08001", 101, "connection to server at \"127.0.0.1\", port 5432 failed",
     Kind::ConnectionLost},
    // A standby's refusal is no lost link: running the statement again there would only be refused again.
    {"postgresReadOnly", "25006", 7, "ERROR: cannot execute UPDATE in a read-only transaction", Kind::Other},
    // The wording alone decides nothing where the engine gives a state of its own.
    {"lockedWordingElsewhere", "42000", 0, "syntax error near \"database is locked\"", Kind::Other},
    {"missingWordingElsewhere", "42000", 0, "syntax error near \"no such table: x\"", Kind::Other},
    {"constraint", "23000", 1062, "Duplicate entry", Kind::Other},
};

class OdbcErrorKind : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(OdbcErrorKind, isDecidedFromTheStateAndNativeCode)
{
    const KindCase &c = GetParam();
    const OdbcError error = OdbcError::fromDiagnostics(
        {{QString::fromLatin1(c.sqlState), c.native, QString::fromUtf8(c.text)}}, QStringLiteral("fallback"));
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.sqlState(), QString::fromLatin1(c.sqlState));
    EXPECT_TRUE(error.text().contains(QString::fromUtf8(c.text))) << error.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, OdbcErrorKind, ::testing::ValuesIn(KindCases),
                         [](const ::testing::TestParamInfo<KindCase> &info) {
                             return std::string(info.param.name);
                         });

// A missing table keeps the engine's own text, each record once, and gives the table's bare name
// apart; the ODBC layer phrases nothing of its own.
TEST(OdbcError, missingTableKeepsTheEnginesTextAndGivesTheBareName)
{
    const OdbcError mariadb = OdbcError::fromDiagnostics(
        {{QStringLiteral("42S02"), 1146, QStringLiteral("Table 'arvset.cardsext' doesn't exist")},
         {QStringLiteral("42S02"), 1146, QStringLiteral("Table 'arvset.cardsext' doesn't exist")}},
        QString());
    EXPECT_EQ(mariadb.missingTable(), QStringLiteral("cardsext"));
    EXPECT_EQ(mariadb.text(), QStringLiteral("Table 'arvset.cardsext' doesn't exist"));
    const OdbcError sqlite = OdbcError::fromDiagnostics(
        {{QStringLiteral("HY000"), 1, QStringLiteral("no such table: av_ini (1)")}}, QString());
    EXPECT_EQ(sqlite.missingTable(), QStringLiteral("av_ini"));
    EXPECT_EQ(sqlite.text(), QStringLiteral("no such table: av_ini (1)"));
    const OdbcError postgres = OdbcError::fromDiagnostics(
        {{QStringLiteral("42P01"), 7, QStringLiteral("ERROR: relation \"public.sysopr\" does not exist;")}},
        QString());
    EXPECT_EQ(postgres.missingTable(), QStringLiteral("sysopr"));
    EXPECT_EQ(postgres.text(), QStringLiteral("ERROR: relation \"public.sysopr\" does not exist;"));
}

// The store phrases a missing table alike on every engine, with its bare name, in front of the
// engine's text; any other failure keeps the engine's text alone. The kind and name stay.
TEST(OdbcError, theStoreNamesAMissingTableInFrontOfTheEnginesTextOnEveryEngine)
{
    const DbFailure mariadb = ToDbFailure(OdbcError::fromDiagnostics(
        {{QStringLiteral("42S02"), 1146, QStringLiteral("Table 'arvset.cardsext' doesn't exist")},
         {QStringLiteral("42S02"), 1146, QStringLiteral("Table 'arvset.cardsext' doesn't exist")}},
        QString()));
    EXPECT_EQ(std::string(mariadb.what()),
              "Invalid object name 'cardsext'. Table 'arvset.cardsext' doesn't exist");
    EXPECT_EQ(mariadb.missingTable(), "cardsext");
    EXPECT_EQ(mariadb.kind(), Kind::MissingTable);
    const DbFailure sqlite = ToDbFailure(OdbcError::fromDiagnostics(
        {{QStringLiteral("HY000"), 1, QStringLiteral("no such table: av_ini (1)")}}, QString()));
    EXPECT_EQ(std::string(sqlite.what()), "Invalid object name 'av_ini'. no such table: av_ini (1)");
    EXPECT_EQ(sqlite.missingTable(), "av_ini");
    const DbFailure other = ToDbFailure(OdbcError::fromDiagnostics(
        {{QStringLiteral("23000"), 1062, QStringLiteral("Duplicate entry 'x'")}}, QString()));
    EXPECT_EQ(std::string(other.what()), "Duplicate entry 'x'");
    EXPECT_TRUE(other.missingTable().empty());
    EXPECT_EQ(other.kind(), Kind::Other);
}

// The driver's dead-connection attribute makes a failure of no other kind a lost connection; a
// kind the state tells stays.
TEST(OdbcError, aDeadConnectionMakesAFailureOfNoOtherKindALostOne)
{
    const auto kindOn = [](const char *state, int native, bool dead) {
        return OdbcError::fromDiagnostics({{QString::fromLatin1(state), native, QStringLiteral("text")}},
                                          QStringLiteral("fallback"), dead)
            .kind();
    };
    EXPECT_EQ(kindOn("HY000", 0, true), Kind::ConnectionLost);
    EXPECT_EQ(kindOn("HY000", 0, false), Kind::Other);
    EXPECT_EQ(kindOn("40001", 0, true), Kind::WriteConflict);
    EXPECT_EQ(kindOn("HYT00", 0, true), Kind::NoAnswer);
    EXPECT_EQ(kindOn("42P01", 7, true), Kind::MissingTable);
    const OdbcError none =
        OdbcError::fromDiagnostics({}, QStringLiteral("The statement could not be run"), true);
    EXPECT_EQ(none.kind(), Kind::ConnectionLost);
    EXPECT_EQ(none.text(), QStringLiteral("The statement could not be run"));
}

TEST(OdbcError, withoutRecordsCarriesTheCallersTextAsOther)
{
    const OdbcError none = OdbcError::fromDiagnostics({}, QStringLiteral("The statement could not be run"));
    EXPECT_EQ(none.kind(), Kind::Other);
    EXPECT_EQ(none.text(), QStringLiteral("The statement could not be run"));
    EXPECT_TRUE(none.missingTable().isEmpty());
}

} // namespace
