#include "Database.h"
#include "WindowFixture.h"

// The window's own statement and option operations: each gives its result to the caller and shows
// every failure the store met as a box, the engine's text in it, and nothing else.

namespace {

class WindowOperations : public WindowTest
{
protected:
    std::string stored(const std::string &entry)
    {
        const auto rows = TestDb::Query(
            "select i_value from av_ini where i_user = '-' and i_group = 'Cards' and i_entry = ?", {entry});
        return rows.empty() ? "<no row>" : rows[0][0];
    }
};

struct StatementCase
{
    const char *name;
    const char *sql;
    QueryMode mode;
    bool result;
    const char *boxHolds; // nullptr: no box
};

const StatementCase StatementCases[] = {
    {"queryWithRows", "select userid from sysopr", QueryMode::Query, true, nullptr},
    {"queryWithoutRows", "select userid from sysopr where userid = 'nobody'", QueryMode::Query, false,
     nullptr},
    {"command", "update sysopr set userid = userid where userid = 'nobody'", QueryMode::Command, true,
     nullptr},
    {"missingTable", "select * from no_such_table", QueryMode::Query, false, "no_such_table"},
    {"badCommand", "update no_such_table set x = 1", QueryMode::Command, false, "no_such_table"},
    // The missing user-field table is created on the way, silently; the statement itself did
    // not run.
    {"missingCardsExt", "select * from cardsext", QueryMode::Query, false, nullptr},
};

void PrintTo(const StatementCase &c, std::ostream *out)
{
    *out << c.name;
}

class WindowStatement : public WindowOperations, public ::testing::WithParamInterface<StatementCase>
{
};

} // namespace

TEST_P(WindowStatement, givesItsResultAndShowsOnlyTheEnginesFailure)
{
    start();
    boxes.clear();
    const StatementCase &c = GetParam();
    EXPECT_EQ(window->RunSQL({c.sql, {}}, c.mode), c.result);
    if (!c.boxHolds) {
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
    } else {
        ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(" | ").toStdString();
        EXPECT_TRUE(boxes.texts[0].contains(QString::fromLatin1(c.boxHolds), Qt::CaseInsensitive))
            << boxes.texts[0].toStdString();
    }
    if (std::string(c.name) == "missingCardsExt") {
        EXPECT_TRUE(TestDb::TableExists("cardsext"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowStatement, ::testing::ValuesIn(StatementCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowOperations, optionWrittenIsReadBackAndAMissingOneReadsAsTheDefault)
{
    start();
    boxes.clear();
    EXPECT_TRUE(window->DBIni_Write("-", "Cards", "HidePin", "1"));
    EXPECT_EQ(stored("HidePin"), "1");
    std::string value = "untouched";
    window->DBIni_Read("-", "Cards", "HidePin", "0", value);
    EXPECT_EQ(value, "1");
    window->DBIni_Read("-", "Cards", "NoSuchEntry", "the default", value);
    EXPECT_EQ(value, "the default");
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
}

// The option table is gone: each operation shows the engine's text once and says it did not work.
TEST_F(WindowOperations, optionOperationsOnAMissingTableShowTheFailureOnce)
{
    start();
    TestDb::Exec("drop table av_ini");
    boxes.clear();
    std::string value = "untouched";
    window->DBIni_Read("-", "Cards", "HidePin", "the default", value);
    EXPECT_EQ(value, "the default");
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(" | ").toStdString();
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("av_ini"), Qt::CaseInsensitive))
        << boxes.texts[0].toStdString();
    boxes.clear();
    EXPECT_FALSE(window->DBIni_Write("-", "Cards", "HidePin", "1"));
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(" | ").toStdString();
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("av_ini"), Qt::CaseInsensitive))
        << boxes.texts[0].toStdString();
}
