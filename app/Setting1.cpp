#include "Setting1.h"

#include "Guard.h"
#include "Log.h"
#include "MessageBox.h"
#include "OptionTable.h"
#include "ProgramDir.h"
#include "Records.h"
#include "Text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

bool International = false;

namespace {

// An item index of -1 selects nothing and keeps the text the box shows.
void setItemIndex(QComboBox *box, int index)
{
    if (index >= 0 && index < box->count()) {
        box->setCurrentIndex(index);
        return;
    }
    const QString text = box->currentText();
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

std::string text(const QLineEdit *edit)
{
    return FromQString(edit->text());
}

} // namespace

TARVSettingForm::TARVSettingForm(const std::string &edition, const std::string &programDir, QWidget *parent)
    : QWidget(parent), m_edition(edition),
      m_query(m_db, [](const std::string &message) { ShowMessage(message); })
{
    buildLayout();
    connectHandlers();
    ProgramDir = programDir;
    FormCreate();
}

TARVSettingForm::~TARVSettingForm()
{
    FormDestroy();
    // The end line goes to the same log as the start line; only then is the folder forgotten.
    ProgramDir.clear();
}

void TARVSettingForm::connectHandlers()
{
    const auto guarded = [this](void (TARVSettingForm::*handler)()) {
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    };
    // A check box's action runs whenever its state changes, whoever changes it.
    connect(KS_CB1, &QCheckBox::toggled, this, guarded(&TARVSettingForm::KS_CB1Click));
    connect(KS_CB3, &QCheckBox::toggled, this, guarded(&TARVSettingForm::KS_CB3Click));
    connect(KS_CB4, &QCheckBox::toggled, this, guarded(&TARVSettingForm::KS_CB4Click));
    connect(KS_CB5, &QCheckBox::toggled, this, guarded(&TARVSettingForm::KS_CB5Click));
    connect(KS_CB6, &QCheckBox::toggled, this, guarded(&TARVSettingForm::KS_CB6Click));
    connect(KS_CB7, &QCheckBox::toggled, this, guarded(&TARVSettingForm::KS_CB7Click));
    connect(KS_CB8, &QCheckBox::toggled, this, guarded(&TARVSettingForm::KS_CB8Click));
    connect(KS_CB9, &QCheckBox::toggled, this, guarded(&TARVSettingForm::KS_CB9Click));
    connect(KS_CB10, &QCheckBox::toggled, this, guarded(&TARVSettingForm::KS_CB10Click));
    connect(Button5, &QPushButton::clicked, this, guarded(&TARVSettingForm::Button5Click));
    connect(KS_Set11, &QPushButton::clicked, this, guarded(&TARVSettingForm::KS_Set11Click));
    connect(Button3, &QPushButton::clicked, this, guarded(&TARVSettingForm::Button3Click));
    connect(Button4, &QPushButton::clicked, this, guarded(&TARVSettingForm::Button4Click));
    connect(Button1, &QPushButton::clicked, this, guarded(&TARVSettingForm::Button1Click));
    connect(Button2, &QPushButton::clicked, this, guarded(&TARVSettingForm::Button2Click));
    connect(Edit4, &QLineEdit::returnPressed, this, guarded(&TARVSettingForm::Edit4KeyPress));
}

void TARVSettingForm::FormCreate()
{
    const std::string version = Version;
    try {
        setWindowTitle(windowTitle() + QStringLiteral(" ") + ToQString(version));
        WriteLog(999, "--- Started " + version);

        if (m_edition == "KST") {
            try {
                openKestrinDatabase();
            } catch (const std::exception &failure) {
                m_startFailure = failure.what();
                WriteLog(999, "DB:" + m_startFailure);
                requestTermination();
                return;
            }
            setWindowTitle(ToQString("Kestrin Settings " + version));
            Kestrin_Group->move(10, Kestrin_Group->y());
            LoadDBIni();
        } else {
            m_db.setAliasName("Arvola");
            try {
                m_db.open();
            } catch (const std::exception &failure) {
                ShowMessage(failure.what());
            }
            setWindowTitle(ToQString("Arvola Settings " + version));
        }

        m_panel3FillsClient = true;
        layoutPanels();
        Panel3->show();

        LoadIni();

        QComboBox *const buses[] = {CommB1_CB, CommB2_CB, CommB3_CB, CommB4_CB};
        for (std::size_t k = 0; k < 4; ++k) {
            const std::string digit = k < m_commPortList.size() ? m_commPortList.substr(k, 1) : std::string();
            setItemIndex(buses[k], StrToInt(digit) - 1);
        }
    } catch (const std::exception &failure) {
        WriteLog(999, std::string("FCr") + failure.what());
    }
}

void TARVSettingForm::openKestrinDatabase()
{
    m_db.setAliasName("Kestrin");
    std::string userName;
    std::string password;
    ReadCredentialFile(userName, password, ProgramFile("Kestrin.tab"));
    if (userName != "NULL") {
        m_db.params().push_back("User Name=" + userName);
        m_db.params().push_back(password != "NULL" ? "Password=" + password : "Password=");
    }
    m_db.open();
}

void TARVSettingForm::requestTermination()
{
    // Queued: the window is still shown, and the event loop ends when it reaches the request.
    m_terminationRequested = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void TARVSettingForm::FormShow()
{
    resize(300, 200);
    m_panel3FillsClient = true;
    layoutPanels();
    Panel3->show();
    Edit3->setFocus();
    if (!m_shownBefore) {
        m_shownBefore = true;
        if (const QScreen *display = screen()) {
            const QRect area = display->geometry();
            move(area.x() + std::max(0, (area.width() - width()) / 2),
                 area.y() + std::max(0, (area.height() - height()) / 2));
        }
    }
}

void TARVSettingForm::FormDestroy()
{
    WriteLog(999, "--- End ---");
}

void TARVSettingForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        Guarded([this] { FormShow(); });
}

void TARVSettingForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPanels();
}

void TARVSettingForm::layoutPanels()
{
    // Panel2 is docked at the bottom when shown; Panel1 takes the rest of the client area.
    int bottom = 0;
    if (!Panel2->isHidden()) {
        bottom = Panel2->height();
        Panel2->setGeometry(0, height() - bottom, width(), bottom);
    }
    Panel1->setGeometry(0, 0, width(), height() - bottom);
    if (m_panel3FillsClient)
        Panel3->setGeometry(rect());
}

void TARVSettingForm::Edit4KeyPress()
{
    const std::string userId = text(Edit3);
    if (!RunSQL({"select * from sysopr where userid = ? or userid = ?", {userId, UpperCaseAscii(userId)}},
                true)) {
        ShowMessage("Invalid ID/Password.");
        return;
    }
    std::string stored = m_query.fieldText("Password");
    if (m_edition == "KST") {
        std::string decoded;
        // A stored password that cannot be decoded matches nothing.
        if (!DecID(stored, decoded)) {
            ShowMessage("Invalid ID/Password.");
            return;
        }
        stored = decoded;
    }
    if (UpperCaseAscii(text(Edit4)) != UpperCaseAscii(stored)) {
        ShowMessage("Invalid ID/Password.");
        return;
    }

    Panel3->hide();
    m_panel3FillsClient = false;
    if (m_edition == "ARV") {
        Email_group->move(10, 10);
        resize(Email_group->width() + 40, Email_group->height() + 60);
        Email_group->show();
    } else {
        KS_CB11->move(KS_CB11->x(), 48);
        KS_Set11->move(KS_Set11->x(), 48);
        Kestrin_Group->show();
        resize(Kestrin_Group->width() + 40, 200);
    }
}

void TARVSettingForm::Button1Click()
{
    close();
}

void TARVSettingForm::Button2Click()
{
    close();
}

bool TARVSettingForm::RunSQL(const Statement &statement, bool queryMode)
{
    return m_query.RunSQL(statement, queryMode);
}

void TARVSettingForm::DBIni_Read(const std::string &user, const std::string &group, const std::string &entry,
                                 const std::string &def, std::string &value)
{
    ::DBIni_Read(m_query, user, group, entry, def, value);
}

void TARVSettingForm::DBIni_Write(const std::string &user, const std::string &group, const std::string &entry,
                                  const std::string &value)
{
    ::DBIni_Write(m_query, user, group, entry, value);
}
