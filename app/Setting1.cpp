#include "Setting1.h"

#include "Database.h"
#include "EditionDatabase.h"
#include "Guard.h"
#include "Log.h"
#include "MessageBox.h"
#include "OptionTable.h"
#include "SiteSwitchesPage.h"
#include "Text.h"
#include "Toolkit.h"
#include "WorkstationPage.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

namespace {

// Some ODBC drivers (PostgreSQL's) set the C library's locale while they connect, and setlocale()
// is not thread-safe: it frees the locale's name, which a reader on another thread may still
// hold. The one reader while the window is built is the text shaper (HarfBuzz), which takes that
// name once, when the first text is shaped; shaping one here, before the opening starts, leaves
// the opening alone with the locale. Its cost is the set-up of the window's font, which the
// controls need anyway.
void shapeFirstText(const QFont &font)
{
    QFontMetrics(font).horizontalAdvance(QStringLiteral("COM1"));
}

} // namespace

TARVSettingForm::TARVSettingForm(const std::string &edition, DatabaseSession &database, QWidget *parent)
    : QWidget(parent), m_edition(edition), m_db(&database.connection()), m_query(&database.runner())
{
    // The pointer shows that the window waits for the database, over the window and off it.
    m_query->setBusyHook([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
    // While the database has not answered yet, the window goes on drawing itself; what the operator
    // types or clicks meanwhile (and a close request) waits for the action to end, and then goes
    // where the focus is.
    m_db->setWaitHook([] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::ExcludeSocketNotifiers);
    });
    // The start line comes before anything reaches the database: a driver that brings the
    // process down while connecting still leaves the start in the log.
    WriteLog(999, std::string("--- Started ") + Version);
    shapeFirstText(layoutFont());
    // The database answers while the controls are built: across a network its round trips, not
    // the window, take most of the start. Should the build fail, the opening is finished as the
    // window goes, before the session's connection can be touched again.
    m_opening = std::make_unique<EditionOpening>(*m_db, m_edition);
    m_dataSourceNote = m_opening->dataSourceNote();
    buildLayout();
    connectHandlers();
    FormCreate();
    // FormCreate took the opening's outcome unless something cut it short; either way it is over
    // before the window is used.
    m_opening->finish();
}

TARVSettingForm::~TARVSettingForm()
{
    // No event is handled while the window goes, should the connection still wait for its server;
    // the session, which outlives the window, keeps nothing of it.
    m_db->setWaitHook({});
    m_query->setBusyHook({});
    // The end line goes to the same log as the start line: the folder is set by whoever made
    // the window, for longer than the window lives.
    FormDestroy();
}

void TARVSettingForm::connectHandlers()
{
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
    connect(Edit4, &QLineEdit::returnPressed, this, [this] { Guarded([this] { Edit4KeyPress(); }); });
}

void TARVSettingForm::FormCreate()
{
    const std::string version = Version;
    try {
        setWindowTitle(windowTitle() + QStringLiteral(" ") + ToQString(version));
        // The start line is already written, and the opening started, by the constructor.

        const std::vector<std::string> &openingFailures = m_opening->finish();
        if (m_edition == "KST") {
            if (!openingFailures.empty()) {
                m_startFailure = openingFailures.front();
                WriteLog(999, "DB:" + m_startFailure);
                requestTermination();
                return;
            }
            setWindowTitle(ToQString("Kestrin Settings " + version));
            Kestrin_Group->move(10, Kestrin_Group->y());
            LoadDBIni();
        } else {
            for (const std::string &failure : openingFailures)
                ShowMessage(failure);
            setWindowTitle(ToQString("Arvola Settings " + version));
        }

        m_panel3FillsClient = true;
        layoutPanels();
        Panel3->show();

        LoadIni();
        // The bus boxes show the list read, from when they are built.
        if (const std::optional<std::string> failure =
                m_workstationPage->showBusPorts(m_settings.CommPortList))
            WriteLog(999, "FCr" + *failure);
    } catch (const std::exception &failure) {
        WriteLog(999, std::string("FCr") + failure.what());
    }
}

void TARVSettingForm::requestTermination()
{
    // Queued: the window is still shown, and the event loop ends when it reaches the request.
    m_terminationRequested = true;
    QueueQuit();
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
        CentreOnScreen(this);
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

void TARVSettingForm::Button1Click()
{
    close();
}

void TARVSettingForm::Button2Click()
{
    close();
}

namespace {

void ShowFailures(const std::vector<std::string> &failures)
{
    for (const std::string &failure : failures)
        ShowMessage(failure);
}

} // namespace

bool TARVSettingForm::RunSQL(const Statement &statement, QueryMode mode)
{
    // Whether rows came back is all the window's query mode says: the first row tells it.
    const RunResult result = m_query->RunSQL(statement, mode, 1);
    ShowFailures(result.failures);
    return mode == QueryMode::Query ? result.hasRows() : result.ran();
}

void TARVSettingForm::DBIni_Read(const std::string &user, const std::string &group, const std::string &entry,
                                 const std::string &def, std::string &value)
{
    const OptionRead read = ::DBIni_Read(*m_query, user, group, entry, def);
    ShowFailures(read.failures);
    value = read.value;
}

bool TARVSettingForm::DBIni_Write(const std::string &user, const std::string &group, const std::string &entry,
                                  const std::string &value)
{
    const Outcome written = ::DBIni_Write(*m_query, user, group, entry, value);
    ShowFailures(written.failures);
    return written.isStored();
}

void TARVSettingForm::LoadDBIni()
{
    Kestrin_Group->LoadDBIni();
}
