// The fixed layout of the settings window. Places are left, top, width, height in pixels relative
// to the parent; each group is built in its tab order, so the focus chain follows the layout.

#include "Setting1.h"

#include "AccessibleRoles.h"
#include "CardFieldsPage.h"
#include "Controls.h"
#include "Database.h"
#include "EmailPage.h"
#include "MessageBox.h"
#include "SiteSwitchesPage.h"
#include "Toolkit.h"
#include "WorkstationPage.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QFrame *panel(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *widget = PlaceControl<QFrame>(parent, name, left, top, width, height);
    widget->setFrameShape(QFrame::StyledPanel);
    widget->setAutoFillBackground(true);
    return widget;
}

} // namespace

QFont TARVSettingForm::layoutFont()
{
    QFont font;
    // The condensed face comes closest to the designed text widths where MS Sans Serif is missing.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans Condensed")});
    font.setPixelSize(11);
    return font;
}

void TARVSettingForm::buildLayout()
{
    InstallAccessibleRoles();
    setObjectName(QStringLiteral("ARVSettingForm"));
    setWindowTitle(QStringLiteral("Arvola Settings"));
    setGeometry(193, 60, 1016, 608);
    setWindowIcon(ApplicationIcon());
    setFont(layoutFont());
    m_maskStyle = new AsteriskMaskStyle;
    m_maskStyle->setParent(this);

    Panel1 = panel(this, "Panel1", 0, 0, 1000, 523);
    // Each page builds its own group, in the tab order of the layout; the groups before them are
    // built when first needed (buildNeverShownGroups), under them.
    const PageMessages messages{ShowMessage, ShowError};
    Kestrin_Group = new SiteSwitchesPage(Panel1, *m_query, messages);
    Email_group = new EmailPage(Panel1, m_edition, messages, m_maskStyle);
    Cards_Group = new CardFieldsPage(Panel1, *m_query, messages);
    m_workstationPage = std::make_unique<WorkstationPage>(Panel1, Kestrin_Group, messages);

    Panel2 = panel(this, "Panel2", 0, 523, 1000, 46);
    Panel2->hide();
    buildButtons();

    // Created last, so it lies above Panel1 while both fill the window.
    Panel3 = panel(this, "Panel3", 432, 192, 257, 273);
    Panel3->hide();
    buildSignIn();
}

void TARVSettingForm::buildNeverShownGroups()
{
    m_workstationPage->build();
}

void TARVSettingForm::buildButtons()
{
    Button1 = MakeButton(Panel2, "Button1", 448, 8, 75, 25, "OK");
    Button2 = MakeButton(Panel2, "Button2", 528, 8, 75, 25, "Cancel");
    Button1->hide();
    Button2->hide();
}

void TARVSettingForm::buildSignIn()
{
    Label8 = MakeLabel(Panel3, "Label8", 32, 40, 45, 16, "User ID");
    Label9 = MakeLabel(Panel3, "Label9", 32, 80, 63, 16, "Password:");
    SetPixelFont(Label8, 15);
    SetPixelFont(Label9, 15);
    Edit3 = MakeEdit(Panel3, "Edit3", 112, 40, 113, 21, "");
    Edit4 = MakeEdit(Panel3, "Edit4", 112, 80, 113, 21, "");
    Edit4->setEchoMode(QLineEdit::Password);
    Edit4->setStyle(m_maskStyle);
    Label8->setBuddy(Edit3);
    Label9->setBuddy(Edit4);
}
