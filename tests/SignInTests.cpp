/*
 * Drives the window's sign-in panel through the fixture. Panel3 holds the ID field Edit3 and the
 * password field Edit4. A successful sign-in hides Panel3, shows the group of the started edition
 * and resizes the window. A refusal shows "Invalid ID/Password.", keeps the panel and the 300 by
 * 200 size, and leaves sysopr and the log unchanged. The tests cover case handling, quoting, odd
 * stored data, keys and database failures.
 */
#include "Records.h"
#include "WindowFixture.h"

namespace {

class SignIn : public WindowTest
{
protected:
    // The sign-in panel is still the only thing showing, at its original 300 by 200 size.
    void expectStillSignedOut()
    {
        EXPECT_FALSE(window->Panel3->isHidden());
        EXPECT_TRUE(window->Kestrin_Group->isHidden());
        EXPECT_TRUE(window->Email_group->isHidden());
        EXPECT_EQ(window->size(), QSize(300, 200));
    }
};

TEST_F(SignIn, kestrinOperatorSeesTheWebEmailSwitchOnly)
{
    start();
    signInKestrin();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(window->Panel3->isHidden());
    EXPECT_TRUE(ReallyVisible(window->Kestrin_Group));
    // After a Kestrin sign-in the window grows to 337 by 200, and only KS_CB11 with its KS_Set11
    // button is visible inside the group.
    EXPECT_EQ(window->size(), QSize(337, 200));
    EXPECT_EQ(window->Kestrin_Group->pos(), QPoint(10, 16));
    EXPECT_EQ(window->KS_CB11->geometry(), QRect(16, 48, 209, 17));
    EXPECT_EQ(window->KS_Set11->geometry(), QRect(248, 48, 33, 20));
    EXPECT_TRUE(ReallyVisible(window->KS_CB11));
    EXPECT_TRUE(ReallyVisible(window->KS_Set11));
    for (QWidget *hidden : std::initializer_list<QWidget *>{window->KS_CB1, window->KS_CB3, window->KS_CB10,
                                                            window->Edit6, window->Button5, window->Label18})
        EXPECT_FALSE(ReallyVisible(hidden)) << hidden->objectName().toStdString();
    EXPECT_TRUE(window->Email_group->isHidden());
    EXPECT_TRUE(window->Cards_Group->isHidden());
}

TEST_F(SignIn, arvolaOperatorSeesTheEmailAccountPage)
{
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(window->Panel3->isHidden());
    EXPECT_TRUE(ReallyVisible(window->Email_group));
    EXPECT_EQ(window->Email_group->pos(), QPoint(10, 10));
    EXPECT_EQ(window->size(), QSize(273, 261));
    EXPECT_TRUE(window->Kestrin_Group->isHidden());
    // Each label must be at least as wide as its size hint, so that its text is not cut off.
    for (QLabel *label : {window->Label11, window->Label12, window->Label13, window->Label10})
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
}

struct RefusalCase
{
    const char *name;
    std::string userId;
    std::string password;
    friend void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }
};

class SignInRefused : public SignIn, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(SignInRefused, showsInvalidAndKeepsTheFields)
{
    const RefusalCase c = GetParam();
    start();
    // The operator rows are taken before the attempt, to show that no typed text changed the
    // table.
    const auto operatorsBefore = TestDb::Query("select userid, Password from sysopr order by userid");
    signIn(c.userId, c.password);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Invalid ID/Password.")});
    expectStillSignedOut();
    // The ID field keeps what was typed, cut to its maxLength, so the 10000-character ID appears
    // truncated.
    EXPECT_EQ(window->Edit3->text(), ToQString(c.userId.substr(0, std::size_t(window->Edit3->maxLength()))));
    EXPECT_EQ(TestDb::Query("select userid, Password from sysopr order by userid"), operatorsBefore);
    // The log holds only the start line, so a refusal writes nothing more to it.
    EXPECT_EQ(folder.logMessages(), (std::vector<std::string>{"--- Started 1.0.0.9"}));
}

// The quote-bearing cases must be treated as plain text: they are refused and the table is
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignInRefused,
    ::testing::Values(RefusalCase{"unknownId", "NOBODY", "Kpass1"},
                      RefusalCase{"wrongPassword", "KOPER", "wrong"},
                      RefusalCase{"emptyPassword", "KOPER", ""}, RefusalCase{"emptyId", "", ""},
                      RefusalCase{"arvolaPlainPasswordInKestrin", "AOPER", "Apass1"},
                      RefusalCase{"orInjection", "' OR '1'='1", "' OR '1'='1"},
                      RefusalCase{"commentInjection", "KOPER'--", "x"},
                      RefusalCase{"statementInjection", "x'; drop table sysopr; --", "x"},
                      RefusalCase{"longId", std::string(10000, 'K'), "Kpass1"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SignIn, upperCaseStoredIdMatchesALowerCaseTypedIdAndPasswordCaseIsIgnored)
{
    start();
    signIn("koper", "KPASS1");
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_TRUE(ReallyVisible(window->Kestrin_Group));
}

// A typed lower-case ID finds an upper-case stored one, but a stored lower-case ID is found only
// when typed exactly as stored.
TEST_F(SignIn, lowerCaseStoredIdIsFoundOnlyAsStored)
{
    TestDb::AddOperator("lower", EncodeID("pw"));
    start();
    signIn("LOWER", "pw");
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Invalid ID/Password.")});
    boxes.clear();
    signIn("lower", "pw");
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_TRUE(ReallyVisible(window->Kestrin_Group));
}

TEST_F(SignIn, idWithAQuoteIsLookedUpExactly)
{
    TestDb::AddOperator("O'NEIL", EncodeID("pw'x"));
    start();
    // The quote in the ID and in the password is matched literally, with case ignored.
    signIn("o'neil", "PW'X");
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_TRUE(ReallyVisible(window->Kestrin_Group));
}

TEST_F(SignIn, undecodableStoredPasswordIsRefusedEvenWhenEmptyIsTyped)
{
    // The stored value cannot be decoded, so even an empty password is refused. The decoding error
    // is written to the log after the start line.
    TestDb::AddOperator("BROKEN", "12306AB45");
    start();
    signIn("BROKEN", "");
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Invalid ID/Password.")});
    expectStillSignedOut();
    const auto log = folder.logMessages();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "<DecID>:'06A' is not a valid integer value");
}

TEST_F(SignIn, enterInTheUserIdFieldDoesNothing)
{
    start();
    QTest::keyClicks(window->Edit3, QStringLiteral("KOPER"));
    QTest::keyClicks(window->Edit4, QStringLiteral("Kpass1"));
    // Return and Enter pressed in the ID field neither sign in nor show a box.
    QTest::keyClick(window->Edit3, Qt::Key_Return);
    QTest::keyClick(window->Edit3, Qt::Key_Enter);
    EXPECT_TRUE(boxes.texts.isEmpty());
    expectStillSignedOut();
    // The keypad's Enter signs in like Return.
    QTest::keyClick(window->Edit4, Qt::Key_Enter);
    EXPECT_TRUE(ReallyVisible(window->Kestrin_Group));
}

TEST_F(SignIn, failedAttemptsMayPrecedeSuccessAndThereIsNoWayBack)
{
    start();
    signIn("KOPER", "bad");
    signIn("KOPER", "worse");
    EXPECT_EQ(boxes.texts.size(), 2);
    // Earlier failed attempts do not block a correct one. Afterwards the fields are hidden, so
    // there is no way back to the sign-in panel.
    signInKestrin();
    EXPECT_EQ(boxes.texts.size(), 2);
    EXPECT_TRUE(window->Panel3->isHidden());
    EXPECT_FALSE(ReallyVisible(window->Edit3));
}

TEST_F(SignIn, databaseFailureDuringLookupIsShownThenRefused)
{
    start();
    TestDb::Exec("drop table sysopr");
    signInKestrin();
    // The database's own message is shown first, and the usual refusal follows it.
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Invalid object name 'sysopr'. ")))
        << boxes.texts[0].toStdString();
    EXPECT_EQ(boxes.texts[1], QStringLiteral("Invalid ID/Password."));
    expectStillSignedOut();
}

TEST_F(SignIn, operatorTableWithoutPasswordColumnReachesTheErrorReport)
{
    TestDb::Exec("drop table sysopr");
    TestDb::Exec("create table sysopr (userid varchar(40), pwd varchar(40))");
    TestDb::Exec("insert into sysopr values ('KOPER', 'x')");
    start();
    signInKestrin();
    // A missing Password field shows only the field error, with no "Invalid ID/Password." after
    // it.
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Field 'Password' not found")});
    expectStillSignedOut();
}

TEST_F(SignIn, twoMatchingRowsLetTheFirstReturnedDecide)
{
    // Two rows differ only in the case of their ID, so a typed "twin" can match both.
    TestDb::AddOperator("twin", EncodeID("lowerpw"));
    TestDb::AddOperator("TWIN", EncodeID("upperpw"));
    start();
    // Exactly one of the two passwords is accepted; which one is the database's order.
    signIn("twin", "lowerpw");
    const bool lowerAccepted = boxes.texts.isEmpty();
    if (!lowerAccepted)
        signIn("twin", "upperpw");
    EXPECT_EQ(boxes.texts.size(), lowerAccepted ? 0 : 1);
    EXPECT_TRUE(ReallyVisible(window->Kestrin_Group));
}

} // namespace
