#pragma once

#include "Statement.h"
#include "Workstation.h"

#include <QWidget>
#include <memory>
#include <string>

class CardFieldsPage;
class Connection;
class DatabaseSession;
class EditionOpening;
class EmailPage;
class SiteSwitchesPage;
class StatementRunner;
class WorkstationPage;

class QFont;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStyle;

// The settings window: a sign-in panel first, then the settings page of the edition. The pages
// build, wire, load and store their own groups; the window opens the database and composes the
// sign-in panel with the pages. Control members keep the names the
// product's documentation and the main program use; each control's object name is the same, so
// tests and screen readers find it by that name.
//
// Every file of the program lives in ProgramDir, which must be set while the window lives: its
// creation writes the start line and its destruction the end line to the log there.
class TARVSettingForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *Version = "1.0.0.9";
    // The e-mail account shown, and read as the default, while "Arvola.ini" holds none.
    static constexpr const char *DefaultSmtpHost = EmailAccount::DefaultHost;
    static constexpr const char *DefaultFromName = EmailAccount::DefaultFromName;
    static constexpr const char *DefaultFromAddr = EmailAccount::DefaultFromAddr;

    // edition: "KST" (Kestrin) or "ARV" (Arvola). Creation writes the start line, opens the
    // database on the session's connection and loads every stored setting. The session outlives
    // the window.
    TARVSettingForm(const std::string &edition, DatabaseSession &database, QWidget *parent = nullptr);
    ~TARVSettingForm() override;

    const std::string &FEdition() const { return m_edition; }
    const std::string &FCommPortList() const { return m_settings.CommPortList; }
    // The language flag read from "Arvola.ini"; false until read.
    bool International() const { return m_settings.International; }
    bool terminationRequested() const { return m_terminationRequested; }
    // Why the start asked to terminate (the engine's text, as logged after "DB:"); empty otherwise.
    const std::string &startFailure() const { return m_startFailure; }
    // Which data-source files the start read, when a user's file took the place of the system's;
    // empty otherwise. Set by the opening.
    const std::string &dataSourceNote() const { return m_dataSourceNote; }

    // The window's methods under the names the product's documentation gives them (the tests use
    // them too); the pages and the store do the work, and each shows the failures it met.
    bool RunSQL(const Statement &statement, QueryMode mode);
    void DBIni_Read(const std::string &user, const std::string &group, const std::string &entry,
                    const std::string &def, std::string &value);
    bool DBIni_Write(const std::string &user, const std::string &group, const std::string &entry,
                     const std::string &value);
    void LoadDBIni();
    void LoadIni();
    void SaveIni();
    bool CommConflict();

    // The bus-port, language, system and skin groups (GroupBox1 to GroupBox4, WorkstationPage) are
    // never shown, so they are built only when first needed: by CommConflict, or by a caller of this
    // (the tests, before they look for those controls by name). Does nothing once built.
    void buildNeverShownGroups();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The controls, each under its name and with that object name.
    // Panels
    QFrame *Panel1 = nullptr;
    QFrame *Panel2 = nullptr;
    QFrame *Panel3 = nullptr;

    // The pages, each the group it builds: Kestrin_Group, Email_group, Cards_Group; and the page of
    // the four groups before them, which are built on first need.
    SiteSwitchesPage *Kestrin_Group = nullptr;
    EmailPage *Email_group = nullptr;
    CardFieldsPage *Cards_Group = nullptr;
    std::unique_ptr<WorkstationPage> m_workstationPage;

    // OK / Cancel
    QPushButton *Button1 = nullptr, *Button2 = nullptr;

    // Sign-in
    QLabel *Label8 = nullptr, *Label9 = nullptr;
    QLineEdit *Edit3 = nullptr, *Edit4 = nullptr;

    // The window's font, which every control takes.
    static QFont layoutFont();
    void buildLayout();
    void buildButtons();
    void buildSignIn();
    void connectHandlers();
    void layoutPanels();

    void FormCreate();
    void FormShow();
    void FormDestroy();
    void requestTermination();

    // Sign-in
    void Edit4KeyPress();
    void revealEditionGroup();
    void Button1Click();
    void Button2Click();

    std::string m_edition;
    // The settings of "Arvola.ini" and the mail password file as read; the controls show them.
    WorkstationSettings m_settings;
    Connection *m_db;
    StatementRunner *m_query;
    // The opening of m_db, on the connection's call thread while the controls are built; FormCreate
    // finishes it where it first needs the database.
    std::unique_ptr<EditionOpening> m_opening;
    QStyle *m_maskStyle = nullptr;
    bool m_panel3FillsClient = false;
    bool m_shownBefore = false;
    bool m_terminationRequested = false;
    std::string m_startFailure;
    std::string m_dataSourceNote;
};
