#include "WindowFixture.h"

#include "EditionDatabase.h"
#include "MessageBox.h"
#include "OperatorPassword.h"
#include "Records.h"
#include "Text.h"

#include <QDir>
#include <QFile>

void WindowTest::SetUp()
{
    TestDb::Reset();
    TestDb::CreateSchema();
    TestDb::AddOperator(KestrinOperator, EncodeID(KestrinPassword));
    TestDb::AddOperator(ArvolaOperator, ArvolaPassword);
    WriteDatabaseCredentials(folder);
}

void WindowTest::TearDown()
{
    stop();
    TestDb::Close();
    secret(KestrinPassword);
    secret(ArvolaPassword);
    if (!TestDb::Password().empty())
        secret(TestDb::Password());
    const std::string log = folder.read("ARVSet.log");
    const std::string shown = FromQString(boxes.texts.join(QLatin1Char('\n')));
    for (std::size_t i = 0; i < m_secrets.size(); ++i) {
        // The report names the secret by its number only, so the output does not show it either.
        if (m_secrets[i].empty())
            continue;
        EXPECT_EQ(log.find(m_secrets[i]), std::string::npos) << "secret #" << i << " is in the log";
        EXPECT_EQ(shown.find(m_secrets[i]), std::string::npos) << "secret #" << i << " is in a message box";
    }
}

TARVSettingForm &WindowTest::start(const char *edition)
{
    stop();
    // The program's folder is set while the window lives, as the entry sets it: the window's end
    // line reaches the log of its start.
    m_programDir.emplace(folder.dir());
    database = std::make_unique<DatabaseSession>();
    window = std::make_unique<TARVSettingForm>(edition, *database);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The operator works in the window: keys go to its focused control.
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return *window;
}

void TypeText(QWidget *target, const QString &text)
{
    if (text.size() > 256) {
        // A long text arrives as one key event carrying it all, as an input method commits it;
        // ten thousand single keys would only cost time.
        QTest::sendKeyEvent(QTest::Press, target, Qt::Key_unknown, text, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, target, Qt::Key_unknown, text, Qt::NoModifier);
        return;
    }
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(target, char(c.unicode()));
            continue;
        }
        // Beyond ASCII a key carries its text, as a keyboard layout with that letter sends it.
        const char16_t upper = c.toUpper().unicode();
        const Qt::Key key = upper <= 0xFF ? Qt::Key(upper) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, target, key, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, target, key, QString(c), Qt::NoModifier);
    }
}

void WindowTest::typeToFocus(const QString &text)
{
    QWidget *target = focused();
    ASSERT_NE(target, nullptr) << "nothing has the keyboard focus";
    TypeText(target, text);
}

void WindowTest::keyToFocus(Qt::Key key)
{
    QWidget *target = focused();
    ASSERT_NE(target, nullptr) << "nothing has the keyboard focus";
    QTest::keyClick(target, key);
}

void WindowTest::signInByKeyboard(const std::string &userId, const std::string &password)
{
    typeToFocus(ToQString(userId));
    keyToFocus(Qt::Key_Tab);
    typeToFocus(ToQString(password));
    keyToFocus(Qt::Key_Return);
}

void WindowTest::stop()
{
    if (!window)
        return;
    window.reset();
    database.reset();
    m_programDir.reset();
}

void WindowTest::signIn(const std::string &userId, const std::string &password)
{
    control<QLineEdit>("Edit3")->clear();
    control<QLineEdit>("Edit4")->clear();
    TypeText(control<QLineEdit>("Edit3"), ToQString(userId));
    TypeText(control<QLineEdit>("Edit4"), ToQString(password));
    QTest::keyClick(control<QLineEdit>("Edit4"), Qt::Key_Return);
}

std::unique_ptr<Connection> WindowTest::editionConnection(const char *edition, bool open)
{
    const ScopedProgramDir programDir(folder.dir());
    auto connection = std::make_unique<Connection>();
    openFailure.clear();
    SetUpEditionConnection(*connection, edition);
    if (open) {
        const std::vector<std::string> failures = OpenEditionDatabase(*connection, edition);
        if (!failures.empty())
            openFailure = failures.front();
    }
    return connection;
}

void WindowTest::breakDatabase()
{
    if (CurrentBackend() == Backend::Sqlite) {
        TestDb::Close();
        const QString file = QString::fromLocal8Bit(qgetenv("ARVSET_TEST_SQLITE_FILE"));
        QFile::remove(file);
        QDir().mkpath(file);
    } else {
        WriteCredentialFile(folder.path("Kestrin.tab"), TestDb::UserName(), "not-the-password");
    }
}

bool ReallyVisible(const QWidget *widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (widget->isHidden())
            return false;
    }
    return true;
}

MessageBoxes::MessageBoxes()
{
    SetMessageBoxRecorder([this](const QString &caption, const QString &text) {
        captions << caption;
        texts << text;
        busy.push_back(QApplication::overrideCursor() != nullptr);
    });
}

MessageBoxes::~MessageBoxes()
{
    SetMessageBoxRecorder(nullptr);
}
