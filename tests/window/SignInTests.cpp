/*
 * Tests for the sign-in panel of both editions ("KST" and "ARV") and for using the window by
 * keyboard and screen reader. An accepted sign-in hides Panel3, reveals the edition's group and
 * resizes the window, while a refused one shows the single box "Invalid ID/Password." and keeps
 * the signed-out layout that expectStillSignedOut checks. The parameterised suites cross each
 * edition with refusal cases written in placeholders that inEdition fills in; accepted cases first
 * add an operator to sysopr, with a Kestrin password stored through EncodeID and an Arvola
 * password stored as typed. Further tests cover letter case, the code page, undecodable stored
 * passwords, database failures, duplicate rows, focus, accessible names, and a PostgreSQL role
 * whose password holds connection-string separators.
 */
#include "OperatorPassword.h"
#include "Records.h"
#include "WindowFixture.h"

#include <QAccessible>
#include <QTest>
#include <tuple>

namespace {

class SignIn : public WindowTest
{
protected:
    // The layout before any sign-in: Panel3 shown, both edition groups hidden, and the window at
    // 300x200.
    void expectStillSignedOut()
    {
        EXPECT_FALSE(control<QFrame>("Panel3")->isHidden());
        EXPECT_TRUE(control<QGroupBox>("Kestrin_Group")->isHidden());
        EXPECT_TRUE(control<QGroupBox>("Email_group")->isHidden());
        EXPECT_EQ(window->size(), QSize(300, 200));
    }
};

TEST_F(SignIn, kestrinOperatorSeesTheWebEmailSwitchOnly)
{
    start();
    signInKestrin();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(control<QFrame>("Panel3")->isHidden());
    EXPECT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));
    // Signing in widens the window from 300 to 337 and places the group and its two controls at
    // fixed positions.
    EXPECT_EQ(window->size(), QSize(337, 200));
    EXPECT_EQ(control<QGroupBox>("Kestrin_Group")->pos(), QPoint(10, 16));
    EXPECT_EQ(control<QCheckBox>("KS_CB11")->geometry(), QRect(16, 48, 209, 17));
    EXPECT_EQ(control<QPushButton>("KS_Set11")->geometry(), QRect(248, 48, 33, 20));
    EXPECT_TRUE(ReallyVisible(control<QCheckBox>("KS_CB11")));
    EXPECT_TRUE(ReallyVisible(control<QPushButton>("KS_Set11")));
    // The group's other controls stay out of sight even though the group itself is shown.
    for (QWidget *hidden : std::initializer_list<QWidget *>{
             control<QCheckBox>("KS_CB1"), control<QCheckBox>("KS_CB3"), control<QCheckBox>("KS_CB10"),
             control<QLineEdit>("Edit6"), control<QPushButton>("Button5"), control<QLabel>("Label18")})
        EXPECT_FALSE(ReallyVisible(hidden)) << hidden->objectName().toStdString();
    EXPECT_TRUE(control<QGroupBox>("Email_group")->isHidden());
    EXPECT_TRUE(control<QGroupBox>("Cards_Group")->isHidden());
}

TEST_F(SignIn, arvolaOperatorSeesTheEmailAccountPage)
{
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(control<QFrame>("Panel3")->isHidden());
    EXPECT_TRUE(ReallyVisible(control<QGroupBox>("Email_group")));
    EXPECT_EQ(control<QGroupBox>("Email_group")->pos(), QPoint(10, 10));
    EXPECT_EQ(window->size(), QSize(273, 261));
    EXPECT_TRUE(control<QGroupBox>("Kestrin_Group")->isHidden());
    // Each label is at least as wide as its size hint, so its caption is not cut off.
    for (QLabel *label : {control<QLabel>("Label11"), control<QLabel>("Label12"), control<QLabel>("Label13"),
                          control<QLabel>("Label10")})
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
}

// A refused sign-in, typed in the edition's own terms: {KOPER} and {PASS} stand for the operator
// and password of the edition under test, {OTHER} and {OTHERPASS} for those of the other edition.
struct RefusalCase
{
    const char *name;
    std::string userId;
    std::string password;
    // Only the case name is printed, so a failure report does not dump a value such as the
    // 10000-character id.
    friend void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }
};

class SignInRefused : public SignIn,
                      public ::testing::WithParamInterface<std::tuple<const char *, RefusalCase>>
{
protected:
    // Replaces every occurrence of each mark, searching again from the start after each
    // replacement. For example, in "KST" "{KOPER}'--" becomes the Kestrin operator followed by
    // "'--", while in "ARV" "{OTHER}" becomes the Kestrin operator and "{OTHERPASS}" the Kestrin
    // password.
    std::string inEdition(std::string text, const std::string &edition) const
    {
        const bool kestrin = edition == "KST";
        for (auto [mark, value] :
             {std::pair<std::string, std::string>{"{OTHERPASS}", kestrin ? ArvolaPassword : KestrinPassword},
              {"{OTHER}", kestrin ? ArvolaOperator : KestrinOperator},
              {"{PASS}", kestrin ? KestrinPassword : ArvolaPassword},
              {"{KOPER}", kestrin ? KestrinOperator : ArvolaOperator}}) {
            for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
                text.replace(at, mark.size(), value);
        }
        return text;
    }
};

TEST_P(SignInRefused, showsInvalidAndKeepsTheFields)
{
    const auto [edition, c] = GetParam();
    const std::string userId = inEdition(c.userId, edition);
    start(edition);
    // The operator rows are recorded first, so the injection cases are shown to change no row.
    const auto operatorsBefore = TestDb::Query("select userid, Password from sysopr order by userid");
    signIn(userId, inEdition(c.password, edition));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Invalid ID/Password.")});
    expectStillSignedOut();
    // The id field keeps what was typed, cut to its maxLength; for "longId" only the first
    // maxLength of the 10000 'K's remain.
    EXPECT_EQ(control<QLineEdit>("Edit3")->text(),
              ToQString(userId.substr(0, std::size_t(control<QLineEdit>("Edit3")->maxLength()))));
    EXPECT_EQ(TestDb::Query("select userid, Password from sysopr order by userid"), operatorsBefore);
    // Only the start line is logged; a refused sign-in writes nothing to the log.
    EXPECT_EQ(folder.logMessages(), (std::vector<std::string>{"--- Started 1.0.0.9"}));
}

// Combine crosses 2 editions with 10 cases, giving 20 tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignInRefused,
    ::testing::Combine(::testing::Values("KST", "ARV"),
                       ::testing::Values(RefusalCase{"unknownId", "NOBODY", "{PASS}"},
                                         RefusalCase{"wrongPassword", "{KOPER}", "wrong"},
                                         RefusalCase{"passwordWithOneMoreCharacter", "{KOPER}", "{PASS}x"},
                                         RefusalCase{"emptyPassword", "{KOPER}", ""},
                                         RefusalCase{"emptyId", "", ""},
                                         RefusalCase{"otherEditionsOperator", "{OTHER}", "{OTHERPASS}"},
                                         RefusalCase{"orInjection", "' OR '1'='1", "' OR '1'='1"},
                                         RefusalCase{"commentInjection", "{KOPER}'--", "x"},
                                         RefusalCase{"statementInjection", "x'; drop table sysopr; --", "x"},
                                         RefusalCase{"longId", std::string(10000, 'K'), "{PASS}"})),
    [](const auto &info) {
        // Names such as "KST_unknownId" join the edition and the case name.
        return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

// An accepted sign-in: the operator added for the case, and what is typed.
struct AcceptedCase
{
    const char *name;
    const char *edition;
    std::string storedId; // empty: the edition's own operator of the fixture
    // Plain text; for "KST" it is stored through EncodeID before the window starts.
    std::string storedPassword;
    std::string typedId;
    std::string typedPassword;
    friend void PrintTo(const AcceptedCase &c, std::ostream *os) { *os << c.name; }
};

class SignInAccepted : public SignIn, public ::testing::WithParamInterface<AcceptedCase>
{
};

TEST_P(SignInAccepted, revealsTheEditionsGroup)
{
    const AcceptedCase c = GetParam();
    const bool kestrin = std::string(c.edition) == "KST";
    // An empty storedId adds nobody, and the fixture's own operator is used.
    if (!c.storedId.empty())
        TestDb::AddOperator(c.storedId, kestrin ? EncodeID(c.storedPassword) : c.storedPassword);
    start(c.edition);
    signIn(c.typedId, c.typedPassword);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ReallyVisible(control<QGroupBox>(kestrin ? "Kestrin_Group" : "Email_group")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignInAccepted,
    ::testing::Values(
        // An upper-case stored ID matches the ID typed in lower case; the password ignores case.
        AcceptedCase{"kestrinUpperCaseIdTypedInLowerCase", "KST", "", "", "koper", "KPASS1"},
        AcceptedCase{"arvolaPlainPasswordIgnoringAsciiCase", "ARV", "", "", "aoper", "aPASS1"},
        // A quote in the ID is looked up as that exact text.
        AcceptedCase{"idWithAQuote", "KST", "O'NEIL", "pw'x", "o'neil", "PW'X"},
        AcceptedCase{"arvolaIdWithAQuote", "ARV", "O'NEIL", "pw'x", "O'NEIL", "pw'x"}),
    [](const auto &info) { return std::string(info.param.name); });

// A typed letter the code page cannot hold is no "?" of a stored ID or password.
TEST_F(SignIn, typedLetterTheCodePageCannotHoldMatchesNothing)
{
    // Stored values that are "?" would match if a letter outside the code page were turned into
    // "?": an operator whose password is "?" in each edition, and a Kestrin operator whose id is
    // "?".
    TestDb::AddOperator("KQ", EncodeID("?"));
    TestDb::AddOperator("AQ", "?");
    TestDb::AddOperator("?", EncodeID("KPASS1"));
    const QString cyrillic = QString::fromUtf8("\xd0\x96"); // not in Windows-1252
    for (const auto &[edition, userId, password] : {std::tuple{"KST", QStringLiteral("KQ"), cyrillic},
                                                    std::tuple{"ARV", QStringLiteral("AQ"), cyrillic},
                                                    std::tuple{"KST", cyrillic, QStringLiteral("KPASS1")}}) {
        start(edition);
        // The fields are cleared so that only this iteration's typing is in them.
        control<QLineEdit>("Edit3")->clear();
        control<QLineEdit>("Edit4")->clear();
        TypeText(control<QLineEdit>("Edit3"), userId);
        TypeText(control<QLineEdit>("Edit4"), password);
        QTest::keyClick(control<QLineEdit>("Edit4"), Qt::Key_Return);
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Invalid ID/Password.")}) << edition;
        expectStillSignedOut();
        boxes.clear();
    }
}

TEST_F(SignIn, lettersBeyondAsciiKeepTheirCase)
{
    // Upper-casing changes a to z only: a typed "é" is not the stored "É", in either edition.
    const std::string upper = FromQString(QString::fromUtf8("\xc3\x89lise"));
    const std::string lower = FromQString(QString::fromUtf8("\xc3\xa9lise"));
    TestDb::AddOperator("KELISE", EncodeID(upper));
    TestDb::AddOperator("AELISE", upper);
    for (const auto &[edition, userId] : {std::pair{"KST", "KELISE"}, std::pair{"ARV", "AELISE"}}) {
        start(edition);
        // The refused lower-case attempt does not block the upper-case one made next in the same
        // window.
        signIn(userId, lower);
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Invalid ID/Password.")}) << edition;
        expectStillSignedOut();
        boxes.clear();
        signIn(userId, upper);
        EXPECT_TRUE(boxes.texts.isEmpty()) << edition;
        EXPECT_TRUE(control<QFrame>("Panel3")->isHidden()) << edition;
    }
}

// Typing "LOWER" is refused and typing "lower" is accepted: a stored lower-case id is found only
// in the case it was stored.
TEST_F(SignIn, lowerCaseStoredIdIsFoundOnlyAsStored)
{
    TestDb::AddOperator("lower", EncodeID("pw"));
    start();
    signIn("LOWER", "pw");
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Invalid ID/Password.")});
    boxes.clear();
    signIn("lower", "pw");
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));
}

TEST_F(SignIn, undecodableStoredPasswordIsRefusedEvenWhenEmptyIsTyped)
{
    TestDb::AddOperator("BROKEN", "12306AB45");
    start();
    // An empty typed password is refused even though the stored one cannot be decoded to compare
    // with it.
    signIn("BROKEN", "");
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Invalid ID/Password.")});
    expectStillSignedOut();
    const auto log = folder.logMessages();
    // Two log lines: the start, then the decoding error with the offending part of the stored
    // text.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "<DecID>:'06A' is not a valid integer value");
}

// Return and keypad Enter in the user-id field neither sign in nor show a box; only the password
// field signs in.
TEST_F(SignIn, enterInTheUserIdFieldDoesNothing)
{
    start();
    QTest::keyClicks(control<QLineEdit>("Edit3"), QStringLiteral("KOPER"));
    QTest::keyClicks(control<QLineEdit>("Edit4"), QStringLiteral("Kpass1"));
    QTest::keyClick(control<QLineEdit>("Edit3"), Qt::Key_Return);
    QTest::keyClick(control<QLineEdit>("Edit3"), Qt::Key_Enter);
    EXPECT_TRUE(boxes.texts.isEmpty());
    expectStillSignedOut();
    // The keypad's Enter signs in like Return.
    QTest::keyClick(control<QLineEdit>("Edit4"), Qt::Key_Enter);
    EXPECT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));
}

TEST_F(SignIn, failedAttemptsMayPrecedeSuccessAndThereIsNoWayBack)
{
    start();
    // Each failure adds one box, and the later success adds none, so the count stays at 2.
    signIn("KOPER", "bad");
    signIn("KOPER", "worse");
    EXPECT_EQ(boxes.texts.size(), 2);
    signInKestrin();
    EXPECT_EQ(boxes.texts.size(), 2);
    EXPECT_TRUE(control<QFrame>("Panel3")->isHidden());
    // The sign-in fields stay out of sight after success, with no control that brings them back.
    EXPECT_FALSE(ReallyVisible(control<QLineEdit>("Edit3")));
}

TEST_F(SignIn, databaseFailureDuringLookupIsShownThenRefused)
{
    start();
    // The table is dropped after the window started, so the lookup itself fails.
    TestDb::Exec("drop table sysopr");
    signInKestrin();
    // Two boxes: the engine's error first, then the usual refusal.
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
    // A single box naming the missing field, with no refusal box after it, unlike the lookup
    // failure above.
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Field 'Password' not found")});
    expectStillSignedOut();
}

TEST_F(SignIn, twoMatchingRowsLetOnlyTheFirstReturnedDecide)
{
    TestDb::AddOperator("twin", EncodeID("lowerpw"));
    TestDb::AddOperator("TWIN", EncodeID("upperpw"));
    // The engine's order for the program's own lookup decides which row is first.
    const std::optional<std::string> decoded = DecID(
        TestDb::Query("select Password from sysopr where userid = ? or userid = ?", {"twin", "TWIN"})[0][0]);
    ASSERT_TRUE(decoded);
    const std::string first = *decoded;
    // Whichever of the two passwords belongs to the row returned second.
    const std::string second = first == "lowerpw" ? "upperpw" : "lowerpw";
    start();
    // The second row's password is refused, because only the first row returned is checked.
    signIn("twin", second);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Invalid ID/Password.")})
        << "the second row's password";
    expectStillSignedOut();
    boxes.clear();
    signIn("twin", first);
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));
}

} // namespace

namespace {

class Keyboard : public WindowTest
{
};

TEST_F(Keyboard, kestrinOperatorSignsInAndSetsWebMailWithKeysAlone)
{
    start();
    // The focus starts in the user-id field, so no click is needed before typing.
    EXPECT_EQ(focused(), control("Edit3"));
    signInByKeyboard(KestrinOperator, KestrinPassword);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(focused(), control("KS_CB11")) << "the focus moves into the revealed group";
    // Return no longer reaches the hidden password field.
    keyToFocus(Qt::Key_Return);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    // Space ticks the focused box, Tab moves to "Set", and Space presses it.
    keyToFocus(Qt::Key_Space);
    EXPECT_TRUE(control<QCheckBox>("KS_CB11")->isChecked());
    keyToFocus(Qt::Key_Tab);
    ASSERT_EQ(focused(), control("KS_Set11"));
    keyToFocus(Qt::Key_Space);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Web Mail Enabled")});
    // OptionRows gives each option as "user/group/entry=value"; exactly one row is expected.
    EXPECT_EQ(TestDb::OptionRows(), (std::vector<std::string>{std::string("-/Email/URL1=http://") +
                                                              ARVSET_WEBMAIL_HOST + "/email"}));
}

TEST_F(Keyboard, arvolaOperatorSignsInAndSavesTheAccountWithKeysAlone)
{
    start("ARV");
    signInByKeyboard(ArvolaOperator, ArvolaPassword);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(focused(), control("Edit5")) << "the first control of the e-mail group in tab order";
    // Return in the revealed group neither saves nor shows a box.
    keyToFocus(Qt::Key_Return);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    secret("Kb0ardMail");
    typeToFocus(QStringLiteral("Kb0ardMail"));
    keyToFocus(Qt::Key_Tab);
    ASSERT_EQ(focused(), control("Button3"));
    keyToFocus(Qt::Key_Space);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Saved !")});
    // The save writes "UseIMail=1" as a CR LF line into the INI file.
    EXPECT_NE(folder.read("Arvola.Ini").find("UseIMail=1\r\n"), std::string::npos);
}

TEST_F(Keyboard, noHiddenControlEverHoldsTheFocus)
{
    // For each edition the focus is on a visible control both before and after signing in by
    // keyboard.
    for (const char *edition : {"KST", "ARV"}) {
        start(edition);
        ASSERT_NE(focused(), nullptr);
        EXPECT_TRUE(ReallyVisible(focused())) << edition;
        signInByKeyboard(edition == std::string("KST") ? KestrinOperator : ArvolaOperator,
                         edition == std::string("KST") ? KestrinPassword : ArvolaPassword);
        ASSERT_NE(focused(), nullptr) << edition;
        EXPECT_TRUE(ReallyVisible(focused())) << edition << ": " << focused()->objectName().toStdString();
    }
}

// What a screen reader announces for a control.
QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    // Returns an empty name when no accessible interface exists for the widget.
    return face ? face->text(QAccessible::Name) : QString();
}

TEST_F(Keyboard, everyVisibleControlHasAnAccessibleName)
{
    // Checks the listed controls for an exact name, then every visible control that can take the
    // focus for a name that is not empty.
    const auto expectNames = [this](const std::vector<std::pair<const char *, const char *>> &names) {
        for (const auto &[name, spoken] : names)
            EXPECT_EQ(accessibleName(control(name)), QString::fromLatin1(spoken)) << name;
        for (QWidget *widget : window->findChildren<QWidget *>()) {
            if (ReallyVisible(widget) && widget->focusPolicy() != Qt::NoFocus) {
                EXPECT_FALSE(accessibleName(widget).isEmpty()) << widget->objectName().toStdString();
            }
        }
    };
    start();
    expectNames({{"Edit3", "User ID"}, {"Edit4", "Password:"}});
    signInKestrin();
    expectNames({{"KS_CB11", "Web Based Email for Cond. I/O"}, {"KS_Set11", "Set"}});
    // The same checks repeated for the Arvola edition after starting it and signing in.
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    expectNames({{"Edit5", "Password:"},
                 {"Button3", "Save"},
                 {"SMTP_Edit", "SMTP Host:"},
                 {"EmailUserName_Edit", "User Name:"},
                 {"Email_Edit", "Email Address:"}});
}

// What a screen reader says of a control and of what it lies in, up to the window: each role and
// name, without the plain containers that screen readers pass over.
using Spoken = std::vector<std::pair<QAccessible::Role, QString>>;
// Walks up the parent chain from the widget until the Application role, collecting each role and
// name but skipping Client containers. For example, from the user-id field it gives the field,
// then the window.
Spoken spokenAround(QWidget *widget)
{
    Spoken spoken;
    for (QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
         face && face->role() != QAccessible::Application; face = face->parent()) {
        if (face->role() != QAccessible::Client)
            spoken.emplace_back(face->role(), face->text(QAccessible::Name));
    }
    return spoken;
}

TEST_F(Keyboard, screenReaderNamesTheWindowByItsCaptionAndPassesOverThePanels)
{
    start();
    EXPECT_EQ(spokenAround(focused()),
              (Spoken{{QAccessible::EditableText, QStringLiteral("User ID")},
                      {QAccessible::Window, QStringLiteral("Kestrin Settings 1.0.0.9")}}));
    // Panel3 reports the Client role, which is why spokenAround leaves it out of the chain.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(control("Panel3"))->role(), QAccessible::Client);
    signInByKeyboard(KestrinOperator, KestrinPassword);
    EXPECT_EQ(spokenAround(focused()),
              (Spoken{{QAccessible::CheckBox, QStringLiteral("Web Based Email for Cond. I/O")},
                      {QAccessible::Grouping, QStringLiteral("[ System ]")},
                      {QAccessible::Window, QStringLiteral("Kestrin Settings 1.0.0.9")}}));
}

// A PostgreSQL role whose password holds the characters that separate and quote connection
// attributes signs in to the program as any other.
class QuotedCredentials : public WindowTest
{
protected:
    static constexpr const char *Role = "arvset_quoted_role";
    // The password mixes ';', '=', '{', '}' and spaces, all characters that separate or quote
    // connection attributes.
    static constexpr const char *RolePassword = "p;w}d=x {y}};PWD=";

    void SetUp() override
    {
        WindowTest::SetUp();
        if (CurrentBackend() != Backend::Postgres)
            return;
        // A role left over from an earlier run is dropped first, so that "create role" does not
        // fail.
        dropRole();
        // The password holds no quote of its own, so the literal keeps it as it is.
        TestDb::Exec(std::string("create role ") + Role + " login password '" + RolePassword + "'");
        TestDb::Exec(std::string("grant all on av_ini, sysopr to ") + Role);
    }
    void TearDown() override
    {
        secret(RolePassword);
        WindowTest::TearDown();
        if (CurrentBackend() == Backend::Postgres)
            dropRole();
    }
    void dropRole()
    {
        // "drop owned by" runs first because a role that still holds the granted privileges cannot
        // be dropped.
        if (!TestDb::Query("select 1 from pg_roles where rolname = ?", {Role}).empty()) {
            TestDb::Exec(std::string("drop owned by ") + Role);
            TestDb::Exec(std::string("drop role ") + Role);
        }
    }
};

TEST_F(QuotedCredentials, roleWithSeparatorsInItsPasswordSignsIn)
{
    // On other backends the test returns and passes rather than skipping.
    if (CurrentBackend() != Backend::Postgres)
        return;
    // The Kestrin credential file names the new role, so the window's connection logs in with the
    // password that holds the separators.
    WriteCredentialFile(folder.path("Kestrin.tab"), Role, RolePassword);
    start();
    EXPECT_TRUE(database->connection().isOpen());
    signInKestrin();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));
}

} // namespace
