#pragma once

#include <QWidget>
#include <future>
#include <memory>
#include <string>
#include <vector>

class Connection;
class FailureWatch;
class StatementRunner;
struct Statement;
enum class QueryMode;

class QCheckBox;
class QComboBox;
class QFont;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStyle;

// The language flag read from "Arvola.ini"; false until read.
extern bool International;

// The settings window: a sign-in panel first, then the settings group of the edition.
// Control members keep the names the product's documentation and the main program use; each
// control's object name is the same, so tests and screen readers find it by that name.
class TARVSettingForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *Version = "1.0.0.9";
    // The e-mail account shown, and read as the default, while "Arvola.ini" holds none.
    static constexpr const char *DefaultSmtpHost = "smtp.example.com";
    static constexpr const char *DefaultFromName = "Arvola Administrator";
    static constexpr const char *DefaultFromAddr = "administrator@example.com";

    // edition: "KST" (Kestrin) or "ARV" (Arvola). programDir: the folder the program's files live
    // in, with a trailing "/". Creation writes the start line, opens the database and loads every
    // stored setting.
    TARVSettingForm(const std::string &edition, const std::string &programDir, QWidget *parent = nullptr);
    ~TARVSettingForm() override;

    const std::string &FEdition() const { return m_edition; }
    const std::string &FCommPortList() const { return m_commPortList; }
    const Connection &AV_DB() const { return *m_db; }
    const StatementRunner &Query3() const { return *m_query; }
    bool terminationRequested() const { return m_terminationRequested; }
    // Why the start asked to terminate (the engine's text, as logged after "DB:"); empty otherwise.
    const std::string &startFailure() const { return m_startFailure; }

    // The window's side of the stores.
    bool RunSQL(const Statement &statement, QueryMode mode);
    void DBIni_Read(const std::string &user, const std::string &group, const std::string &entry,
                    const std::string &def, std::string &value);
    bool DBIni_Write(const std::string &user, const std::string &group, const std::string &entry,
                     const std::string &value);
    void LoadDBIni();
    void LoadIni();
    void SaveIni();
    bool CommConflict();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The controls, each under its name and with that object name.
    // Panels
    QFrame *Panel1 = nullptr;
    QFrame *Panel2 = nullptr;
    QFrame *Panel3 = nullptr;

    // Bus ports
    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr;
    QLabel *Label5 = nullptr, *Label6 = nullptr;
    QFrame *Bevel1 = nullptr;
    QComboBox *CommB1_CB = nullptr, *CommB2_CB = nullptr, *CommB3_CB = nullptr, *CommB4_CB = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr;

    // Language
    QGroupBox *GroupBox2 = nullptr;
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr, *RadioButton3 = nullptr;
    QRadioButton *RadioButton4 = nullptr, *RadioButton5 = nullptr, *RadioButton6 = nullptr;

    // General system options
    QGroupBox *GroupBox3 = nullptr;
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox4 = nullptr;
    QCheckBox *CheckBox5 = nullptr, *CheckBox6 = nullptr, *CheckBox7 = nullptr;

    // Skin
    QGroupBox *GroupBox4 = nullptr;
    QCheckBox *CheckBox3 = nullptr;
    QLabel *Label7 = nullptr;
    QComboBox *ComboBox1 = nullptr;

    // Kestrin settings
    QGroupBox *Kestrin_Group = nullptr;
    QCheckBox *KS_CB1 = nullptr, *KS_CB2 = nullptr, *KS_CB3 = nullptr, *KS_CB4 = nullptr, *KS_CB5 = nullptr;
    QCheckBox *KS_CB6 = nullptr, *KS_CB7 = nullptr, *KS_CB8 = nullptr, *KS_CB9 = nullptr, *KS_CB10 = nullptr;
    QLineEdit *Edit6 = nullptr;
    QPushButton *Button5 = nullptr;
    QCheckBox *KS_CB11 = nullptr;
    QPushButton *KS_Set11 = nullptr;
    QLabel *Label18 = nullptr;

    // E-mail account
    QGroupBox *Email_group = nullptr;
    QLabel *Label11 = nullptr, *Label12 = nullptr, *Label13 = nullptr, *Label10 = nullptr;
    QLineEdit *Edit5 = nullptr;
    QPushButton *Button3 = nullptr;
    QLineEdit *SMTP_Edit = nullptr, *EmailUserName_Edit = nullptr, *Email_Edit = nullptr;

    // Card user-defined fields
    QGroupBox *Cards_Group = nullptr;
    QCheckBox *CardsUDF_CB = nullptr;
    QLabel *Label14 = nullptr, *Label15 = nullptr, *Label16 = nullptr, *Label17 = nullptr;
    QLineEdit *CUF1 = nullptr, *CUF2 = nullptr, *CUF3 = nullptr, *CUF4 = nullptr;
    QPushButton *Button4 = nullptr;

    // OK / Cancel
    QPushButton *Button1 = nullptr, *Button2 = nullptr;

    // Sign-in
    QLabel *Label8 = nullptr, *Label9 = nullptr;
    QLineEdit *Edit3 = nullptr, *Edit4 = nullptr;

    // The window's font, which every control takes.
    static QFont layoutFont();
    void buildLayout();
    void buildBusPorts();
    void buildLanguage();
    void buildSystemOptions();
    void buildSkin();
    void buildKestrin();
    void buildEmail();
    void buildCardFields();
    void buildButtons();
    void buildSignIn();
    void connectHandlers();
    // Each page wires its own controls.
    void connectEmailPage();
    void connectSiteSwitchesPage();
    void connectCardFieldsPage();
    // An action's confirmation, shown only when the runner showed no failure during the action.
    void confirmUnlessFailed(const FailureWatch &watch, const std::string &confirmation);
    void layoutPanels();

    void FormCreate();
    void FormShow();
    void FormDestroy();
    // Starts openEditionDatabase() on a worker (here, when no thread can be had).
    std::future<void> startOpening();
    // Runs on the worker while the controls are built; FormCreate waits for it (and its failure)
    // where it first needs the database.
    void openEditionDatabase();
    void requestTermination();

    // Sign-in
    void Edit4KeyPress();
    void revealEditionGroup();
    void Button1Click();
    void Button2Click();

    // E-mail
    void KS_Set11Click();
    void Button3Click();

    // Site switches and card import interval
    // Each switch: its box, its option key (user "-"), whether a Kestrin start loads it, and its
    // click action. Loading, storing and wiring all follow from this one table.
    enum class Loaded { AtStart, WhileVisible, Never };
    struct SiteSwitch
    {
        QCheckBox *TARVSettingForm::*box;
        const char *group;
        const char *entry;
        Loaded loaded;
        void (TARVSettingForm::*click)();
    };
    static const std::vector<SiteSwitch> &siteSwitches();
    void storeSwitch(QCheckBox *TARVSettingForm::*box);
    void KS_CB1Click();
    void KS_CB3Click();
    void KS_CB4Click();
    void KS_CB5Click();
    void KS_CB6Click();
    void KS_CB7Click();
    void KS_CB8Click();
    void KS_CB9Click();
    void KS_CB10Click();
    void Button5Click();

    // Card user-defined fields
    void Button4Click();

    std::string m_edition;
    std::string m_commPortList;
    std::unique_ptr<Connection> m_db;
    std::unique_ptr<StatementRunner> m_query;
    // The opening of m_db on its worker. Nothing else touches m_db until it has ended; from then
    // on only the window's thread does.
    std::future<void> m_opening;
    QStyle *m_maskStyle = nullptr;
    bool m_panel3FillsClient = false;
    bool m_shownBefore = false;
    bool m_terminationRequested = false;
    std::string m_startFailure;
};
