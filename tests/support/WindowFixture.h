#pragma once

#include "Database.h"
#include "ProgramDir.h"
#include "Setting1.h"
#include "TestSupport.h"
#include "Text.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>

// Records every message box while it lives.
class MessageBoxes
{
public:
    MessageBoxes();
    ~MessageBoxes();
    QStringList texts;
    QStringList captions;
    // For each box, whether the busy pointer was on while it showed.
    std::vector<bool> busy;
    void clear()
    {
        texts.clear();
        captions.clear();
        busy.clear();
    }
};

// A real settings window in a program folder of its own, on a fresh test database holding the
// product tables and one operator of each edition's password form.
class WindowTest : public ::testing::Test
{
protected:
    static constexpr const char *KestrinOperator = "KOPER";
    static constexpr const char *KestrinPassword = "Kpass1";
    static constexpr const char *ArvolaOperator = "AOPER";
    static constexpr const char *ArvolaPassword = "Apass1";

    void SetUp() override;
    void TearDown() override;

    // Creates and shows the window, as the program's entry does.
    TARVSettingForm &start(const char *edition = "KST");
    // Destroys the window, as closing the program does.
    void stop();
    void signIn(const std::string &userId, const std::string &password);
    void signInKestrin() { signIn(KestrinOperator, KestrinPassword); }

    // A control of the window found by its object name, as a screen reader or test tool finds it;
    // one of the groups never shown is built when the test first asks for it.
    template <class Widget = QWidget> Widget *control(const char *name) const
    {
        if (!window)
            throw std::runtime_error(std::string("no window for the control ") + name);
        auto *widget = window->findChild<Widget *>(QString::fromLatin1(name));
        if (!widget) {
            window->buildNeverShownGroups();
            widget = window->findChild<Widget *>(QString::fromLatin1(name));
        }
        if (!widget)
            throw std::runtime_error(std::string("no control named ") + name);
        return widget;
    }
    // The operator's keyboard: keys go to whatever control has the focus.
    static QWidget *focused() { return QApplication::focusWidget(); }
    void typeToFocus(const QString &text);
    void keyToFocus(Qt::Key key);
    // The ID, Tab, the password, Return: all typed into whatever has the focus.
    void signInByKeyboard(const std::string &userId, const std::string &password);

    // A password the test uses: TearDown checks that no log line or message box shows it.
    void secret(const std::string &password) { m_secrets.push_back(password); }

    // A connection of the test's own to the edition's database: set up by the store from the
    // folder's files as the window sets up its own, and opened too when `open` says so. A failed
    // opening leaves it closed, with the failure's text in openFailure.
    std::unique_ptr<Connection> editionConnection(const char *edition, bool open = true);
    std::string openFailure;

    // The database cannot be opened (SQLite: its file is replaced by a folder; PostgreSQL: the
    // credential file holds a wrong password).
    void breakDatabase();

    ProgramFolder folder;
    MessageBoxes boxes;
    // The window's database, made with it as the program's entry makes it, and gone after it;
    // what a test asks of the database it asks here.
    std::unique_ptr<DatabaseSession> database;
    std::unique_ptr<TARVSettingForm> window;

private:
    std::vector<std::string> m_secrets;
    // While the window lives; the folder a test had set before comes back after it.
    std::optional<ScopedProgramDir> m_programDir;
};

// Types the text into the control key by key.
void TypeText(QWidget *target, const QString &text);

// Visible to the operator: shown, with every parent shown.
bool ReallyVisible(const QWidget *widget);
