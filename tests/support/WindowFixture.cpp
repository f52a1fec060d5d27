#include "WindowFixture.h"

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
    folder.writeDatabaseCredentials();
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
    window = std::make_unique<TARVSettingForm>(edition, folder.dir());
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return *window;
}

void WindowTest::stop()
{
    window.reset();
}

void WindowTest::signIn(const std::string &userId, const std::string &password)
{
    window->Edit3->clear();
    window->Edit4->clear();
    QTest::keyClicks(window->Edit3, ToQString(userId));
    QTest::keyClicks(window->Edit4, ToQString(password));
    QTest::keyClick(window->Edit4, Qt::Key_Return);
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
