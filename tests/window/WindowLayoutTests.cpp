/*
 * Checks the settings window as built against a table of expected controls, and checks its
 * start-up behaviour: size and centring, focus and tab order, combo box items, masked fields, the
 * message box caption, closing and showing again. Each fixture test calls start() first. Tests
 * that look at the groups no sign-in shows call buildNeverShownGroups() so that those controls
 * exist. textOf reduces any widget to the one string the table holds, and FocusChain turns the
 * window's focus ring into names for the tab-order test.
 */
#include "WindowFixture.h"

#include "MessageBox.h"

#include <QTimer>
#include <QWindow>

#include <QFrame>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>

namespace {

// One expected control. kind is matched with inherits(), so a subclass of the named class also
// passes. place is the geometry within the parent widget, and hidden is compared with the widget's
// own hidden flag.
struct ControlCase
{
    const char *name;
    const char *kind;
    // Must match exactly, except for labels, where only the top-left corner and the height must
    // match and the width is a minimum.
    QRect place;
    const char *text;
    bool hidden;
};

// Every control of the window, its place in its parent, its text and whether it starts hidden.
const ControlCase Controls[] = {
    {"Panel1", "QFrame", {0, 0, 300, 200}, "", false},
    {"Panel2", "QFrame", {0, 523, 1000, 46}, "", true},
    {"Panel3", "QFrame", {0, 0, 300, 200}, "", false},
    {"GroupBox1", "QGroupBox", {16, 16, 233, 273}, "[ Communication ] ", true},
    {"Label1", "QLabel", {24, 40, 38, 13}, "BUS #1", false},
    {"Label4", "QLabel", {24, 112, 38, 13}, "BUS #4", false},
    {"Label5", "QLabel", {16, 162, 120, 13}, "Comm. Time Out (x10 ms)", false},
    {"Bevel1", "QFrame", {24, 144, 121, 4}, "", false},
    {"Label6", "QLabel", {16, 192, 87, 13}, "Polling Delay (sec)", false},
    {"CommB1_CB", "QComboBox", {80, 40, 70, 21}, "COM1", false},
    {"CommB2_CB", "QComboBox", {80, 64, 70, 21}, "COM2", false},
    {"CommB3_CB", "QComboBox", {80, 88, 70, 21}, "COM3", false},
    {"CommB4_CB", "QComboBox", {80, 112, 70, 21}, "COM4", false},
    {"Edit1", "QLineEdit", {160, 160, 49, 21}, "200", false},
    {"Edit2", "QLineEdit", {160, 192, 49, 21}, "0", false},
    {"GroupBox2", "QGroupBox", {256, 16, 145, 177}, " [ Language ] ", true},
    {"RadioButton1", "QRadioButton", {16, 24, 113, 17}, "English", false},
    {"RadioButton2", "QRadioButton", {16, 48, 113, 17}, "Chinese (BIG5)", false},
    {"RadioButton3", "QRadioButton", {16, 72, 113, 17}, "Chinese (GB)", false},
    {"RadioButton4", "QRadioButton", {16, 96, 81, 17}, "Malay", false},
    {"RadioButton5", "QRadioButton", {16, 120, 81, 17}, "Thai", false},
    {"RadioButton6", "QRadioButton", {16, 144, 81, 17}, "Arabic", false},
    {"GroupBox3", "QGroupBox", {408, 16, 265, 273}, " [ System ] ", true},
    {"CheckBox1", "QCheckBox", {16, 24, 209, 17}, "Enforce Starting / Expiry Date", false},
    {"CheckBox2", "QCheckBox", {16, 48, 233, 17}, "Automatic Daily Date/Time Synchronization", false},
    {"CheckBox4", "QCheckBox", {16, 72, 217, 17}, "Automatic Reindex Upon Start Up", false},
    {"CheckBox5", "QCheckBox", {16, 96, 137, 17}, "On Line Scanning", false},
    {"CheckBox6", "QCheckBox", {16, 120, 177, 17}, "Enable Temporary Cards", false},
    {"CheckBox7", "QCheckBox", {16, 144, 161, 17}, "Controller Status Query", false},
    {"GroupBox4", "QGroupBox", {256, 200, 145, 89}, "[ Skin ] ", true},
    {"CheckBox3", "QCheckBox", {16, 18, 97, 17}, "Enable", false},
    {"Label7", "QLabel", {16, 42, 66, 13}, "Use Skin No.:", false},
    {"ComboBox1", "QComboBox", {88, 40, 49, 21}, "1", false},
    {"Kestrin_Group", "QGroupBox", {10, 16, 297, 433}, "[ System ]", true},
    {"KS_CB1", "QCheckBox", {16, 240, 185, 17}, "Holiday Set for Different Sites", true},
    {"KS_CB2", "QCheckBox", {16, 216, 137, 17}, "Extended User Fields ", true},
    {"KS_CB3", "QCheckBox", {16, 96, 177, 17}, "Second Card (Car Park)", true},
    {"KS_CB4", "QCheckBox", {16, 144, 177, 17}, "Allow Editing of Staff Number", true},
    {"KS_CB5", "QCheckBox", {16, 120, 177, 17}, "Hide User PIN", true},
    {"KS_CB6", "QCheckBox", {16, 192, 209, 17}, "TX9R master unit as Reader only", true},
    {"KS_CB7", "QCheckBox", {16, 168, 209, 17}, "TX9R allow delete template DB entry", true},
    {"KS_CB8", "QCheckBox", {16, 264, 209, 17}, "M6 master unit as Reader only", true},
    {"KS_CB9", "QCheckBox", {16, 48, 209, 17}, "M6 allow delete template DB entry", true},
    {"KS_CB10", "QCheckBox", {16, 72, 177, 17}, "Second Card - Allow Duplicate", true},
    {"Edit6", "QLineEdit", {192, 24, 41, 21}, "0", true},
    {"Button5", "QPushButton", {240, 24, 33, 20}, "Set", true},
    {"KS_CB11", "QCheckBox", {16, 288, 209, 17}, "Web Based Email for Cond. I/O", false},
    {"KS_Set11", "QPushButton", {248, 288, 33, 20}, "Set", false},
    {"Label18", "QLabel", {16, 24, 168, 13}, "Automatic Card Import Interval (sec)", true},
    {"Email_group", "QGroupBox", {16, 304, 233, 201}, "[ Email ]", true},
    {"Label11", "QLabel", {16, 24, 58, 13}, "SMTP Host:", false},
    {"Label12", "QLabel", {16, 64, 56, 13}, "User Name:", false},
    {"Label13", "QLabel", {16, 104, 69, 13}, "Email Address:", false},
    {"Label10", "QLabel", {16, 144, 49, 13}, "Password:", false},
    {"Edit5", "QLineEdit", {16, 160, 137, 21}, "", false},
    {"Button3", "QPushButton", {160, 160, 49, 25}, "Save", false},
    {"SMTP_Edit", "QLineEdit", {16, 40, 201, 21}, "smtp.example.com", false},
    {"EmailUserName_Edit", "QLineEdit", {16, 80, 201, 21}, "Arvola Administrator", false},
    {"Email_Edit", "QLineEdit", {16, 120, 201, 21}, "administrator@example.com", false},
    {"Cards_Group", "QGroupBox", {256, 304, 185, 209}, "[ Cards: User Defined Fields ]", true},
    {"CardsUDF_CB", "QCheckBox", {16, 24, 145, 17}, "Enable User Defined Fields", false},
    {"Label14", "QLabel", {16, 56, 10, 16}, "1.", false},
    {"Label17", "QLabel", {16, 152, 10, 16}, "4.", false},
    {"CUF1", "QLineEdit", {32, 56, 121, 21}, "", false},
    {"CUF4", "QLineEdit", {32, 152, 121, 21}, "", false},
    {"Button4", "QPushButton", {32, 180, 121, 20}, "Set", false},
    {"Button1", "QPushButton", {448, 8, 75, 25}, "OK", true},
    {"Button2", "QPushButton", {528, 8, 75, 25}, "Cancel", true},
    {"Label8", "QLabel", {32, 40, 45, 16}, "User ID", false},
    {"Label9", "QLabel", {32, 80, 63, 16}, "Password:", false},
    {"Edit3", "QLineEdit", {112, 40, 113, 21}, "", false},
    {"Edit4", "QLineEdit", {112, 80, 113, 21}, "", false},
};

// Tries each cast in turn and returns the first that applies. QAbstractButton covers push buttons,
// check boxes and radio buttons alike. Any other kind, such as a QFrame or a bevel, yields an
// empty string, which matches the "" entries in Controls.
QString textOf(QWidget *widget)
{
    if (auto *w = qobject_cast<QLabel *>(widget))
        return w->text();
    if (auto *w = qobject_cast<QLineEdit *>(widget))
        return w->text();
    if (auto *w = qobject_cast<QAbstractButton *>(widget))
        return w->text();
    // The selected item's text, so a bus box set to its first port reads "COM1".
    if (auto *w = qobject_cast<QComboBox *>(widget))
        return w->currentText();
    // A group box's title; its children are compared separately.
    if (auto *w = qobject_cast<QGroupBox *>(widget))
        return w->title();
    return QString();
}

// Adds nothing; it gives the shared WindowTest helpers a suite name for the tests below.
class WindowLayout : public WindowTest
{
};

TEST_F(WindowLayout, everyControlHasItsKindPlaceTextAndVisibility)
{
    start();
    // Without this, GroupBox1 to GroupBox4 and their children do not exist, and ASSERT_NE would
    // stop the loop at the first of them.
    window->buildNeverShownGroups();
    for (const ControlCase &c : Controls) {
        auto *widget = window->findChild<QWidget *>(QString::fromLatin1(c.name));
        ASSERT_NE(widget, nullptr) << c.name;
        // inherits() compares class names through the meta-object; on failure the message names
        // the class actually found.
        EXPECT_TRUE(widget->inherits(c.kind)) << c.name << " is a " << widget->metaObject()->className();
        if (widget->inherits("QLabel")) {
            // Labels keep their place and height and grow to fit their text once shown.
            EXPECT_EQ(widget->pos(), c.place.topLeft()) << c.name;
            EXPECT_EQ(widget->height(), c.place.height()) << c.name;
            // A label may grow past its table width, so this checks a minimum only.
            EXPECT_GE(widget->width(), c.place.width()) << c.name;
            // The size-hint check applies only to labels actually on screen.
            if (ReallyVisible(widget)) {
                EXPECT_GE(widget->width(), widget->sizeHint().width()) << c.name;
            }
        } else {
            EXPECT_EQ(widget->geometry(), c.place) << c.name;
        }
        EXPECT_EQ(textOf(widget), QString::fromLatin1(c.text)) << c.name;
        // isHidden() reads the widget's own flag, so Label11 expects false even though its parent
        // Email_group starts hidden.
        EXPECT_EQ(widget->isHidden(), c.hidden) << c.name;
    }
}

TEST_F(WindowLayout, firstShownAt300By200CentredWithOnlyTheSignInPanel)
{
    start();
    EXPECT_EQ(window->size(), QSize(300, 200));
    const QRect screen = window->screen()->geometry();
    // Integer halves of the spare space; on a 1920 by 1080 screen this gives (810, 440).
    EXPECT_EQ(window->pos(), QPoint((screen.width() - 300) / 2, (screen.height() - 200) / 2));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kestrin Settings 1.0.0.9"));
    EXPECT_TRUE(control<QLineEdit>("Edit3")->hasFocus());
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // Panel1 is skipped because it is also visible at 300 by 200 and holds the panels.
        if (ReallyVisible(widget) && widget != control<QFrame>("Panel1")) {
            // Only Panel3 and its direct children may be visible before sign-in.
            EXPECT_TRUE(widget == control<QFrame>("Panel3") ||
                        widget->parentWidget() == control<QFrame>("Panel3"))
                << widget->objectName().toStdString() << " is visible before sign-in";
        }
    }
}

TEST_F(WindowLayout, onlyTheSignInFieldsTakeFocusBeforeSignIn)
{
    start();
    QStringList reached;
    // The name is taken before each Tab, so six presses starting on Edit3 record three Edit3/Edit4
    // pairs, which shows that the ring holds only those two fields.
    for (int i = 0; i < 6; ++i) {
        reached << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(reached, (QStringList{"Edit3", "Edit4", "Edit3", "Edit4", "Edit3", "Edit4"}));
}

// The controls that take the focus, in the order of the window's focus chain (a ring) read from
// the first bus box; a part of a control (the line edit of an editable combo box) as its
// control's name and its kind.
QStringList FocusChain(QWidget *first)
{
    QStringList chain;
    QWidget *widget = first;
    // A do-while, so that first itself is listed before the walk returns to it; the loop relies on
    // Qt's focus chain being a ring.
    do {
        // Widgets without Tab focus, such as labels and frames, are left out.
        if (widget->focusPolicy() & Qt::TabFocus) {
            // An unnamed part takes its parent's name and its class, for example
            // "CommB1_CB:QLineEdit" for a bus box's editor.
            chain << (widget->objectName().isEmpty()
                          ? widget->parentWidget()->objectName() + QLatin1Char(':') +
                                widget->metaObject()->className()
                          : widget->objectName());
        }
        widget = widget->nextInFocusChain();
    } while (widget != first);
    return chain;
}

// No sign-in shows the groups before the pages, so the start does not build them; built later,
// they come out as the layout has them (everyControlHasItsKindPlaceTextAndVisibility).
TEST_F(WindowLayout, neverShownGroupsAreNotBuiltByTheStartOrTheSignIn)
{
    start();
    signInKestrin();
    // Neither the groups nor any of their children exist after start and sign-in.
    for (const char *name : {"GroupBox1", "GroupBox2", "GroupBox3", "GroupBox4", "CommB1_CB", "RadioButton1"})
        EXPECT_EQ(window->findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
    window->buildNeverShownGroups();
    // The second call must build nothing more, which the count of exactly one GroupBox1 shows.
    window->buildNeverShownGroups();
    EXPECT_EQ(window->findChildren<QGroupBox *>(QStringLiteral("GroupBox1")).size(), 1);
    // Under the pages, as when they were made first.
    const QObjectList children = control("Panel1")->children();
    // Children are listed in creation and stacking order, so a lower index means the group lies
    // under the pages.
    EXPECT_LT(children.indexOf(control("GroupBox4")), children.indexOf(control("Kestrin_Group")));
    EXPECT_LT(children.indexOf(control("GroupBox1")), children.indexOf(control("GroupBox2")));
}

// The groups in the order of the layout, each control in its group's tab order, the buttons and
// the sign-in fields last, then round to the first group again; the groups never shown keep their
// places in it when they are built after the others.
TEST_F(WindowLayout, focusChainFollowsTheLayout)
{
    start();
    // Without the build, the chain would hold none of the groups' controls.
    window->buildNeverShownGroups();
    // A line a group (two for the bus ports and for the Kestrin settings): bus ports, language,
    // system, skin, the Kestrin settings, e-mail, card fields, OK and Cancel, sign-in.
    const std::string expected =
        "CommB1_CB CommB1_CB:QLineEdit CommB2_CB CommB2_CB:QLineEdit CommB3_CB CommB3_CB:QLineEdit "
        "CommB4_CB CommB4_CB:QLineEdit Edit1 Edit2 "
        "RadioButton1 RadioButton2 RadioButton3 RadioButton4 RadioButton5 RadioButton6 "
        "CheckBox1 CheckBox2 CheckBox4 CheckBox5 CheckBox6 CheckBox7 "
        "CheckBox3 ComboBox1 ComboBox1:QLineEdit "
        "KS_CB1 KS_CB2 KS_CB3 KS_CB4 KS_CB5 KS_CB6 KS_CB7 KS_CB8 KS_CB9 KS_CB10 Edit6 Button5 "
        "KS_CB11 KS_Set11 "
        "Edit5 Button3 SMTP_Edit EmailUserName_Edit Email_Edit "
        "CardsUDF_CB CUF1 CUF2 CUF3 CUF4 Button4 "
        "Button1 Button2 "
        "Edit3 Edit4";
    // The chain is read from the first bus box, so the expected string starts there and ends with
    // the sign-in fields.
    EXPECT_EQ(FocusChain(control("CommB1_CB")).join(QLatin1Char(' ')).toStdString(), expected);
}

TEST_F(WindowLayout, busBoxesOfferEightPortsAndTwoEmptyItems)
{
    start();
    for (QComboBox *bus : {control<QComboBox>("CommB1_CB"), control<QComboBox>("CommB2_CB"),
                           control<QComboBox>("CommB3_CB"), control<QComboBox>("CommB4_CB")}) {
        // ASSERT rather than EXPECT, because the checks below read items 7 to 9.
        ASSERT_EQ(bus->count(), 10);
        EXPECT_EQ(bus->itemText(0), QStringLiteral("COM1"));
        EXPECT_EQ(bus->itemText(7), QStringLiteral("COM8"));
        // The last two items are empty strings after the eight ports.
        EXPECT_TRUE(bus->itemText(8).isEmpty());
        EXPECT_TRUE(bus->itemText(9).isEmpty());
        EXPECT_TRUE(bus->isEditable());
    }
    // Each bus box carries its bus number in a dynamic "tag" property; the third box holds 3.
    EXPECT_EQ(control<QComboBox>("CommB3_CB")->property("tag").toInt(), 3);
    EXPECT_EQ(control<QComboBox>("ComboBox1")->count(), 9);
}

TEST_F(WindowLayout, maskedFieldsShowStarsAndCaptionFieldsTakeTwentyCharacters)
{
    start();
    for (QLineEdit *masked : {control<QLineEdit>("Edit4"), control<QLineEdit>("Edit5")}) {
        // Both the sign-in password and the e-mail password are masked.
        EXPECT_EQ(masked->echoMode(), QLineEdit::Password);
        // The style hint gives the character drawn for each masked letter, which must be a star.
        EXPECT_EQ(masked->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, masked),
                  int('*'));
    }
    EXPECT_EQ(control<QLineEdit>("Edit3")->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(control<QLineEdit>("CUF1")->maxLength(), 20);
    // The e-mail password field allows 32 characters, unlike the 20 of the card caption fields.
    EXPECT_EQ(control<QLineEdit>("Edit5")->maxLength(), 32);
}

TEST_F(WindowLayout, messageBoxCaptionIsTheApplicationTitle)
{
    start();
    // An unknown user makes the window show exactly one box, whose caption is checked.
    signIn("nobody", "x");
    ASSERT_EQ(boxes.captions.size(), 1);
    // The test executable's name, cut at its first full stop, the rest in lower case.
    QString expected = QCoreApplication::applicationName().section(QLatin1Char('.'), 0, 0);
    // For an executable named "WindowTests.bin": section gives "WindowTests", then "W" plus
    // "indowtests" gives "Windowtests".
    expected = expected.left(1) + expected.mid(1).toLower();
    EXPECT_EQ(boxes.captions[0], expected);
}

TEST(ApplicationTitle, isTheFileNameCutAtItsFirstFullStopWithTheRestInLowerCase)
{
    // "/opt/x.y/SETUP.EXE" shows that only the file name is cut, not the folder's dot. ".hidden"
    // gives an empty title because nothing comes before its first dot. "arvset" keeps its
    // lower-case first letter because only the rest is lowered.
    const std::pair<const char *, const char *> cases[] = {
        {"ARVSet", "Arvset"}, {"/opt/arvola/ARVSet", "Arvset"},
        {"a.b.c", "a"},       {"/opt/x.y/SETUP.EXE", "Setup"},
        {"arvset", "arvset"}, {".hidden", ""}};
    for (const auto &[path, title] : cases)
        EXPECT_EQ(ApplicationTitleOf(QString::fromLatin1(path)), QString::fromLatin1(title)) << path;
}

TEST_F(WindowLayout, closeBoxEndsTheLoopAndTheEndLineComesLast)
{
    start();
    signInKestrin();
    // The close box of the window manager: a close request to the window, then the event loop.
    QTimer::singleShot(0, window->windowHandle(), [this] { window->windowHandle()->close(); });
    // A fallback, so that a close that leaves the loop running ends the test with 99 instead of
    // hanging it.
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); }); // a loop that never ends fails
    // 0 means the close alone ended the loop.
    EXPECT_EQ(QApplication::exec(), 0);
    // Stopped before the log is read, so that the end line has been written.
    stop();
    // Exactly two log lines, with the end line last.
    EXPECT_EQ(folder.logMessages(), (std::vector<std::string>{"--- Started 1.0.0.9", "--- End ---"}));
}

TEST_F(WindowLayout, everyShowRunsTheShowHandlerAgain)
{
    start();
    // Disturbs every piece of state the show handler sets: typed text, focus, size and Panel3's
    // visibility.
    typeToFocus(QStringLiteral("typed"));
    control("Edit4")->setFocus();
    window->hide();
    window->resize(640, 480);
    control("Panel3")->hide();
    window->show();
    // Waits until the window is exposed, so the show handler has run before the checks.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The 640 by 480 resize is undone.
    EXPECT_EQ(window->size(), QSize(300, 200));
    EXPECT_TRUE(ReallyVisible(control("Panel3")));
    EXPECT_EQ(control("Panel3")->geometry(), QRect(0, 0, 300, 200));
    // Focus returns to the user ID field, not the Edit4 it was moved to.
    EXPECT_EQ(window->focusWidget(), control("Edit3"));
}

} // namespace
