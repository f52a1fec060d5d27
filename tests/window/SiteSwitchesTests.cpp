/*
 * Tests the window's site switch check boxes, its web e-mail box and its card import interval
 * against the test database's av_ini option table. The fixture's store and stored helpers write
 * and read rows for user '-', and stored returns "<no row>" when the row is absent. The Switches
 * table gives each check box its group and entry, and says whether start-up fills it from the
 * stored value. Each test starts the window, sometimes signs in, and then works controls found by
 * object name. It checks option rows, statement counts and the texts collected in boxes.texts.
 */
#include "Database.h"
#include "WindowFixture.h"

namespace {

class SiteSwitches : public WindowTest
{
protected:
    void store(const std::string &group, const std::string &entry, const std::string &value)
    {
        // The user column is always '-', the same value stored filters on, so rows written here
        // are the ones stored reads back.
        TestDb::Exec("insert into av_ini values ('-', ?, ?, ?)", {group, entry, value});
    }
    std::string stored(const std::string &group, const std::string &entry)
    {
        const auto rows = TestDb::Query(
            "select i_value from av_ini where i_user = '-' and i_group = ? and i_entry = ?", {group, entry});
        // "<no row>" keeps an absent row apart from a stored empty value, which comes back as "".
        return rows.empty() ? "<no row>" : rows[0][0];
    }
};

struct SwitchCase
{
    const char *box;
    const char *group;
    const char *entry;
    // False where start() leaves the box unchecked whatever is stored: KS_CB3, KS_CB8 and KS_CB9.
    bool loaded;
};

const SwitchCase Switches[] = {
    {"KS_CB1", "Options", "HolidaySet", true},     {"KS_CB3", "Cards", "SecondCard", false},
    {"KS_CB4", "Cards", "AmendStaffNumber", true}, {"KS_CB5", "Cards", "HidePin", true},
    {"KS_CB6", "TX9R", "MasterReader", true},      {"KS_CB7", "TX9R", "AllowDelMTemplate", true},
    {"KS_CB8", "MQX", "MasterReader", false},      {"KS_CB9", "MQX", "AllowDelMTemplate", false},
    {"KS_CB10", "Cards", "SCAllowDup", true},
};

TEST_F(SiteSwitches, startLoadsEachSwitchByTheFlagRuleAndWritesNothing)
{
    // Only "1" and "Yes" count as on. "y", "0" and "" all leave every box unchecked. For example,
    // "Yes" checks KS_CB1 (loaded) but not KS_CB3 (not loaded).
    for (const char *value : {"1", "Yes", "y", "0", ""}) {
        // Each pass clears the table so store inserts one row per switch instead of piling up
        // duplicates.
        TestDb::Exec("delete from av_ini");
        for (const SwitchCase &s : Switches)
            store(s.group, s.entry, value);
        // A snapshot taken before start, so the check after it proves that loading wrote nothing.
        const auto before = TestDb::OptionRows();
        start();
        for (const SwitchCase &s : Switches) {
            auto *box = window->findChild<QCheckBox *>(QString::fromLatin1(s.box));
            const bool on = std::string(value) == "1" || std::string(value) == "Yes";
            EXPECT_EQ(box->isChecked(), s.loaded && on) << s.box << " from '" << value << "'";
        }
        EXPECT_EQ(TestDb::OptionRows(), before) << "start-up changed the option table";
        // The cardext table comes from the second-card switch's click handling, so its absence
        // shows loading did not fire that handler.
        EXPECT_FALSE(TestDb::TableExists("cardext"));
        EXPECT_TRUE(boxes.texts.isEmpty());
    }
}

TEST_F(SiteSwitches, visibleSecondCardBoxIsLoadedWithoutWritingOrCreatingItsTable)
{
    store("Cards", "SecondCard", "Yes");
    start();
    // KS_CB3 starts hidden, and a hidden box is not read, so the stored "Yes" leaves it unchecked.
    auto *secondCard = control<QCheckBox>("KS_CB3");
    EXPECT_FALSE(secondCard->isChecked()) << "not read while the box is hidden";
    const auto before = TestDb::OptionRows();
    secondCard->setVisible(true);
    // The load is called again directly after the box is shown. It must check the box without
    // writing the switch back or creating the switch's table.
    window->LoadDBIni();
    EXPECT_TRUE(secondCard->isChecked());
    EXPECT_EQ(TestDb::OptionRows(), before) << "loading wrote the switch back";
    EXPECT_FALSE(TestDb::TableExists("cardext")) << "loading ran the switch's table creation";
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
}

TEST_F(SiteSwitches, startReadsEveryOptionInOneStatementAndSetWritesAnExistingRowInOne)
{
    store("Email", "URL1", "");
    start();
    // Start-up reads the switches, the web e-mail address and the interval in a single statement.
    EXPECT_EQ(database->runner().statementCount(), 1);
    signInKestrin();
    const int before = database->runner().statementCount();
    // Checking KS_CB11 and pressing KS_Set11 updates the existing URL1 row in one statement. The
    // value written is built from ARVSET_WEBMAIL_HOST.
    control<QCheckBox>("KS_CB11")->setChecked(true);
    control<QPushButton>("KS_Set11")->click();
    EXPECT_EQ(database->runner().statementCount() - before, 1);
    EXPECT_EQ(stored("Email", "URL1"), std::string("http://") + ARVSET_WEBMAIL_HOST + "/email");
    // On Postgres, the query returns a row only when pg_prepared_statements is empty.
    if (CurrentBackend() == Backend::Postgres) {
        // A statement prepared on the server costs its driver a parse and a describe exchange
        // besides the execution: each statement went in one, and left no prepared one behind.
        const RunResult prepared = database->runner().RunSQL(
            {"select 1 as none_prepared from pg_prepared_statements having count(*) = 0", {}},
            QueryMode::Query);
        EXPECT_TRUE(prepared.hasRows())
            << (prepared.failed() ? prepared.failures.back() : std::string("a prepared statement is left"));
    }
}

TEST_F(SiteSwitches, webEmailAndIntervalAreLoadedAsStored)
{
    // Any non-empty URL1 checks KS_CB11. The interval is shown as stored text, leading zeros and
    // non-numbers included.
    store("Email", "URL1", "anything at all");
    store("Cards", "CardImportInterval", "0042");
    start();
    EXPECT_TRUE(control<QCheckBox>("KS_CB11")->isChecked());
    EXPECT_EQ(control<QLineEdit>("Edit6")->text(), QStringLiteral("0042"));
    // The window is stopped and started again, so the changed rows are read by a fresh start.
    stop();
    TestDb::Exec("update av_ini set i_value = '' where i_entry = 'URL1'");
    TestDb::Exec("update av_ini set i_value = 'ten' where i_entry = 'CardImportInterval'");
    start();
    EXPECT_FALSE(control<QCheckBox>("KS_CB11")->isChecked());
    EXPECT_EQ(control<QLineEdit>("Edit6")->text(), QStringLiteral("ten"));
}

TEST_F(SiteSwitches, missingIntervalShowsZeroAndSetRefusesIt)
{
    start();
    // A missing interval row shows "0". Setting it is refused by the minimum of 5, and no row is
    // written.
    EXPECT_EQ(control<QLineEdit>("Edit6")->text(), QStringLiteral("0"));
    control<QPushButton>("Button5")->click();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Minimum value: 5 seconds")});
    EXPECT_EQ(stored("Cards", "CardImportInterval"), "<no row>");
}

TEST_F(SiteSwitches, failingReadsAreShownAndLoadingGoesOnWithDefaults)
{
    // With the table gone, the single start-up read fails, and that one failure is shown.
    TestDb::Exec("drop table av_ini");
    start();
    // One read for the switches, the web e-mail address and the interval: one failure shown.
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Invalid object name 'av_ini'. ")))
        << boxes.texts[0].toStdString();
    for (const QString &text : boxes.texts)
        EXPECT_TRUE(text.startsWith(QStringLiteral("Invalid object name 'av_ini'. "))) << text.toStdString();
    // After the failed read the defaults stay: the box is unchecked and the interval shows "0".
    EXPECT_FALSE(control<QCheckBox>("KS_CB1")->isChecked());
    EXPECT_EQ(control<QLineEdit>("Edit6")->text(), QStringLiteral("0"));
}

TEST_F(SiteSwitches, eachSwitchStoresOneAndZeroOnClick)
{
    start();
    signInKestrin();
    for (const SwitchCase &s : Switches) {
        auto *box = window->findChild<QCheckBox *>(QString::fromLatin1(s.box));
        box->click();
        EXPECT_EQ(stored(s.group, s.entry), "1") << s.box;
        box->click();
        EXPECT_EQ(stored(s.group, s.entry), "0") << s.box;
    }
    // Nine rows, one per switch, show that a second click updates the row the first click
    // inserted.
    EXPECT_EQ(TestDb::Query("select count(*) from av_ini")[0][0], "9");
}

TEST_F(SiteSwitches, extendedUserFieldsBoxStoresNothing)
{
    start();
    // KS_CB2 has no entry in Switches; clicking it leaves the option table empty.
    control<QCheckBox>("KS_CB2")->click();
    EXPECT_TRUE(TestDb::OptionRows().empty());
}

TEST_F(SiteSwitches, secondCardCreatesItsTableAndTheSecondAttemptIsRefused)
{
    start();
    control<QCheckBox>("KS_CB3")->click();
    EXPECT_EQ(stored("Cards", "SecondCard"), "1");
    EXPECT_TRUE(TestDb::TableExists("cardext"));
    EXPECT_TRUE(boxes.texts.isEmpty());
    // The second click stores "0" but tries to create cardext again. That attempt fails, and its
    // message, mentioning "exists", is shown.
    control<QCheckBox>("KS_CB3")->click();
    EXPECT_EQ(stored("Cards", "SecondCard"), "0");
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("exists"), Qt::CaseInsensitive))
        << boxes.texts[0].toStdString();
}

// The flag cannot be stored (the option table is gone): that is shown, and the table for second
// cards is still created, as whichever way the box goes.
TEST_F(SiteSwitches, secondCardCreatesItsTableEvenWhenTheFlagCannotBeStored)
{
    start();
    // The table is dropped after start, so loading succeeded and only the click's write fails.
    TestDb::Exec("drop table av_ini");
    control<QCheckBox>("KS_CB3")->click();
    EXPECT_FALSE(boxes.texts.isEmpty());
    EXPECT_TRUE(TestDb::TableExists("cardext"));
}

struct IntervalCase
{
    const char *name;
    const char *text;
    const char *message;
    const char *stored;
    // Printing only the name keeps the test output short for parameterized failures.
    friend void PrintTo(const IntervalCase &c, std::ostream *os) { *os << c.name; }
};

class Interval : public SiteSwitches, public ::testing::WithParamInterface<IntervalCase>
{
};

TEST_P(Interval, isValidatedAndStored)
{
    const IntervalCase c = GetParam();
    start();
    control<QLineEdit>("Edit6")->setText(QString::fromLatin1(c.text));
    control<QPushButton>("Button5")->click();
    EXPECT_EQ(boxes.texts, QStringList{QString::fromLatin1(c.message)});
    EXPECT_EQ(stored("Cards", "CardImportInterval"), c.stored);
}

// "0030" is stored as 30 and "$10" is read as hex 16. 100000 is saved despite the 5..99999 hint. 4
// and -20 get the minimum message. Empty, "30s" and "ten" get the range message, and none of these
// refused cases writes a row.
INSTANTIATE_TEST_SUITE_P(
    Cases, Interval,
    ::testing::Values(IntervalCase{"plain", "30", "Setting Saved.", "30"},
                      IntervalCase{"leadingZeros", "0030", "Setting Saved.", "30"},
                      IntervalCase{"five", "5", "Setting Saved.", "5"},
                      IntervalCase{"hex", "$10", "Setting Saved.", "16"},
                      IntervalCase{"aboveTheHint", "100000", "Setting Saved.", "100000"},
                      IntervalCase{"four", "4", "Minimum value: 5 seconds", "<no row>"},
                      IntervalCase{"negative", "-20", "Minimum value: 5 seconds", "<no row>"},
                      IntervalCase{"empty", "", "Enter value: 5..99999", "<no row>"},
                      IntervalCase{"trailingLetters", "30s", "Enter value: 5..99999", "<no row>"},
                      IntervalCase{"word", "ten", "Enter value: 5..99999", "<no row>"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SiteSwitches, intervalUpdatesItsRowAndConfirmsOnlyAWrite)
{
    // Because a row already exists, the set updates it, and the count stays at 1.
    store("Cards", "CardImportInterval", "10");
    start();
    control<QLineEdit>("Edit6")->setText(QStringLiteral("20"));
    control<QPushButton>("Button5")->click();
    EXPECT_EQ(stored("Cards", "CardImportInterval"), "20");
    EXPECT_EQ(TestDb::Query("select count(*) from av_ini")[0][0], "1");
    boxes.clear();
    // With the table dropped, the set's select fails. Only that failure is shown, and no "Setting
    // Saved." follows, since the confirmation comes only after a write.
    TestDb::Exec("drop table av_ini");
    control<QPushButton>("Button5")->click();
    ASSERT_EQ(boxes.texts.size(), 1); // the select's failure; the update's would say the same
    EXPECT_FALSE(boxes.texts.contains(QStringLiteral("Setting Saved.")));
}

} // namespace
