/*
 * Drives the card user-fields page of a real settings window. The tests tick CardsUDF_CB, set the
 * captions CUF1 to CUF4 and save with Button4. They then check the av_ini rows under user '-' and
 * group 'Cards', the cardsext table, the message boxes and the log's last line. Each test starts
 * from WindowTest's fresh schema.
 */
#include "WindowFixture.h"

namespace {

class CardFields : public WindowTest
{
protected:
    // "<no row>" tells a missing entry apart from one stored empty, and from "<NULL>".
    std::string stored(const std::string &entry)
    {
        const auto rows = TestDb::Query(
            "select i_value from av_ini where i_user = '-' and i_group = 'Cards' and i_entry = ?", {entry});
        return rows.empty() ? "<no row>" : rows[0][0];
    }
    // Set directly rather than typed, and converted from Latin-1, so only Latin-1 text can be
    // passed here.
    void setCaptions(const char *one, const char *two, const char *three, const char *four)
    {
        control<QLineEdit>("CUF1")->setText(QString::fromLatin1(one));
        control<QLineEdit>("CUF2")->setText(QString::fromLatin1(two));
        control<QLineEdit>("CUF3")->setText(QString::fromLatin1(three));
        control<QLineEdit>("CUF4")->setText(QString::fromLatin1(four));
    }
};

TEST_F(CardFields, missingTableIsCreatedSilentlyAndTheFeatureTurnedOff)
{
    start();
    EXPECT_FALSE(control<QCheckBox>("CardsUDF_CB")->isChecked());
    // With the feature off, saving still creates cardsext and stores "0".
    control<QPushButton>("Button4")->click();
    EXPECT_TRUE(TestDb::TableExists("cardsext"));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Success !")});
    EXPECT_EQ(stored("CardUserFields"), "0");
    EXPECT_EQ(folder.logMessages().back(), "> Setup Card.User.Fields");
}

TEST_F(CardFields, onStoresFourCaptionsExactlyAndOffKeepsThem)
{
    start();
    control<QCheckBox>("CardsUDF_CB")->setChecked(true);
    // Quotes and SQL-like text check that captions are stored byte for byte, as bound values.
    setCaptions("Dept's \"code\"", "' OR '1'='1", "", "Badge; --");
    control<QPushButton>("Button4")->click();
    EXPECT_EQ(stored("CardUserFields"), "4");
    EXPECT_EQ(stored("UserField1"), "Dept's \"code\"");
    EXPECT_EQ(stored("UserField2"), "' OR '1'='1");
    EXPECT_EQ(stored("UserField3"), "");
    EXPECT_EQ(stored("UserField4"), "Badge; --");
    // Turning the feature off rewrites only the count: the changed captions below are not stored.
    control<QCheckBox>("CardsUDF_CB")->setChecked(false);
    setCaptions("changed", "changed", "changed", "changed");
    control<QPushButton>("Button4")->click();
    EXPECT_EQ(stored("CardUserFields"), "0");
    EXPECT_EQ(stored("UserField1"), "Dept's \"code\"");
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("Success !"), QStringLiteral("Success !")}));
    // Five rows: CardUserFields and four UserFields. The second save added none.
    EXPECT_EQ(TestDb::Query("select count(*) from av_ini")[0][0], "5");
}

TEST_F(CardFields, emptyCaptionsAreStoredEmpty)
{
    start();
    control<QCheckBox>("CardsUDF_CB")->setChecked(true);
    control<QPushButton>("Button4")->click();
    for (const char *entry : {"UserField1", "UserField2", "UserField3", "UserField4"})
        EXPECT_EQ(stored(entry), "") << entry;
}

TEST_F(CardFields, captionsTakeAtMostTwentyCharacters)
{
    start();
    control<QCheckBox>("CardsUDF_CB")->setChecked(true);
    // Typed key by key, so the field's length limit applies: 26 letters leave the first 20.
    QTest::keyClicks(control<QLineEdit>("CUF1"), QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
    control<QPushButton>("Button4")->click();
    EXPECT_EQ(stored("UserField1"), "abcdefghijklmnopqrst");
}

TEST_F(CardFields, captionTheCodePageCannotHoldIsRefusedAndNothingIsStored)
{
    // A row from before, which must stay the only row once the save is refused.
    TestDb::Exec("insert into av_ini values ('-', 'Cards', 'UserField2', 'Before')");
    start();
    control<QCheckBox>("CardsUDF_CB")->setChecked(true);
    setCaptions("Dept", "", "Site", "Badge");
    // Appended to the empty CUF2: characters outside WINDOWS-1252, typed as a keyboard sends them.
    TypeText(control<QLineEdit>("CUF2"), QString::fromUtf8("\u0141\u00f3d\u017a"));
    control<QPushButton>("Button4")->click();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral(
                               "Failed ! A character cannot be stored in code page WINDOWS-1252.")});
    EXPECT_EQ(TestDb::OptionRows(), std::vector<std::string>{"-/Cards/UserField2=Before"});
    // cardsext is still missing, so the code page check ran before anything touched the database.
    EXPECT_FALSE(TestDb::TableExists("cardsext")) << "nothing reached the database";
    EXPECT_EQ(folder.logMessages().back(),
              "<C.UDField>A character cannot be stored in code page WINDOWS-1252.");
}

TEST_F(CardFields, databaseFailuresAreShownAndNoSuccessIsClaimed)
{
    start();
    // Dropped after the window has loaded, so only the save meets the missing table.
    TestDb::Exec("drop table av_ini");
    control<QPushButton>("Button4")->click();
    EXPECT_FALSE(boxes.texts.isEmpty());
    EXPECT_FALSE(boxes.texts.contains(QStringLiteral("Success !")));
    // Creating cardsext does not depend on the av_ini write succeeding.
    EXPECT_TRUE(TestDb::TableExists("cardsext"));
}

// The table the values are kept in cannot be read: the captions are still stored, but no success
// is claimed for the page.
TEST_F(CardFields, unreadableValueTableIsShownAndNoSuccessIsClaimed)
{
    // A view that fails when read: PostgreSQL's divides by zero, the others' lost their table.
    if (CurrentBackend() == Backend::Postgres) {
        // The view is made before the window starts, so both its load and its save meet it.
        TestDb::Exec("create view cardsext as select 1 / 0 as staff_number");
    } else {
        TestDb::Exec("create table udf_base (staff_number char(12))");
        TestDb::Exec("create view cardsext as select * from udf_base");
        // With its base table gone, reading the view fails on SQLite and MariaDB.
        TestDb::Exec("drop table udf_base");
    }
    // Reset drops tables only, so the view is dropped here, even when an ASSERT ends the test
    // early.
    struct DropView
    {
        ~DropView() { TestDb::Exec("drop view if exists cardsext"); }
    } dropView;
    start();
    control<QCheckBox>("CardsUDF_CB")->setChecked(true);
    setCaptions("a", "b", "c", "d");
    control<QPushButton>("Button4")->click();
    // Exactly one box, with every text joined into the failure message when there are more.
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_NE(boxes.texts[0], QStringLiteral("Success !"));
    EXPECT_EQ(stored("CardUserFields"), "4");
    EXPECT_EQ(stored("UserField4"), "d");
}

} // namespace
