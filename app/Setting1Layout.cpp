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

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

QGroupBox *group(QWidget *parent, const char *name, int left, int top, int width, int height,
                 const char *title)
{
    auto *widget = new QGroupBox(parent);
    SetUpGroup(widget, name, left, top, width, height, title);
    return widget;
}

QFrame *panel(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *widget = PlaceControl<QFrame>(parent, name, left, top, width, height);
    widget->setFrameShape(QFrame::StyledPanel);
    widget->setAutoFillBackground(true);
    return widget;
}

QComboBox *busCombo(QWidget *parent, const char *name, int top, int bus)
{
    auto *widget = PlaceControl<QComboBox>(parent, name, 80, top, 70, 21);
    MakeEditable(widget);
    widget->setProperty("tag", bus);
    for (int port = 1; port <= 8; ++port)
        widget->addItem(QStringLiteral("COM%1").arg(port));
    widget->addItem(QString());
    widget->addItem(QString());
    widget->setCurrentIndex(-1);
    widget->setEditText(QStringLiteral("COM%1").arg(bus));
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
    // The groups before the pages are built when first needed (buildNeverShownGroups). Each page
    // builds its own group, in the tab order of the layout.
    const PageMessages messages{ShowMessage, ShowError};
    Kestrin_Group = new SiteSwitchesPage(Panel1, *m_query, messages);
    Email_group = new EmailPage(Panel1, m_edition, messages, m_maskStyle);
    Cards_Group = new CardFieldsPage(Panel1, *m_query, messages);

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
    if (GroupBox1)
        return;
    buildBusPorts();
    buildLanguage();
    buildSystemOptions();
    buildSkin();
    // Made after the pages, the groups would lie above them; the layout has them below. In the
    // focus chain, a ring, their controls come after the sign-in fields and so before the pages,
    // as in the layout.
    for (QGroupBox *built : {GroupBox1, GroupBox2, GroupBox3, GroupBox4})
        built->stackUnder(Kestrin_Group);
    showSettingsInNeverShownGroups();
}

void TARVSettingForm::buildBusPorts()
{
    GroupBox1 = group(Panel1, "GroupBox1", 16, 16, 233, 273, "[ Communication ] ");
    Label1 = MakeLabel(GroupBox1, "Label1", 24, 40, 38, 13, "BUS #1");
    Label2 = MakeLabel(GroupBox1, "Label2", 24, 64, 38, 13, "BUS #2");
    Label3 = MakeLabel(GroupBox1, "Label3", 24, 88, 38, 13, "BUS #3");
    Label4 = MakeLabel(GroupBox1, "Label4", 24, 112, 38, 13, "BUS #4");
    Label5 = MakeLabel(GroupBox1, "Label5", 16, 162, 120, 13, "Comm. Time Out (x10 ms)");
    Bevel1 = PlaceControl<QFrame>(GroupBox1, "Bevel1", 24, 144, 121, 4);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Label6 = MakeLabel(GroupBox1, "Label6", 16, 192, 87, 13, "Polling Delay (sec)");
    CommB1_CB = busCombo(GroupBox1, "CommB1_CB", 40, 1);
    CommB2_CB = busCombo(GroupBox1, "CommB2_CB", 64, 2);
    CommB3_CB = busCombo(GroupBox1, "CommB3_CB", 88, 3);
    CommB4_CB = busCombo(GroupBox1, "CommB4_CB", 112, 4);
    Edit1 = MakeEdit(GroupBox1, "Edit1", 160, 160, 49, 21, "200");
    Edit2 = MakeEdit(GroupBox1, "Edit2", 160, 192, 49, 21, "0");
}

void TARVSettingForm::buildLanguage()
{
    GroupBox2 = group(Panel1, "GroupBox2", 256, 16, 145, 177, " [ Language ] ");
    RadioButton1 = MakeRadio(GroupBox2, "RadioButton1", 16, 24, 113, 17, "English");
    RadioButton2 = MakeRadio(GroupBox2, "RadioButton2", 16, 48, 113, 17, "Chinese (BIG5)");
    RadioButton3 = MakeRadio(GroupBox2, "RadioButton3", 16, 72, 113, 17, "Chinese (GB)");
    RadioButton4 = MakeRadio(GroupBox2, "RadioButton4", 16, 96, 81, 17, "Malay");
    RadioButton5 = MakeRadio(GroupBox2, "RadioButton5", 16, 120, 81, 17, "Thai");
    RadioButton6 = MakeRadio(GroupBox2, "RadioButton6", 16, 144, 81, 17, "Arabic");
}

void TARVSettingForm::buildSystemOptions()
{
    GroupBox3 = group(Panel1, "GroupBox3", 408, 16, 265, 273, " [ System ] ");
    CheckBox1 = MakeCheckBox(GroupBox3, "CheckBox1", 16, 24, 209, 17, "Enforce Starting / Expiry Date");
    CheckBox2 =
        MakeCheckBox(GroupBox3, "CheckBox2", 16, 48, 233, 17, "Automatic Daily Date/Time Synchronization");
    CheckBox4 = MakeCheckBox(GroupBox3, "CheckBox4", 16, 72, 217, 17, "Automatic Reindex Upon Start Up");
    CheckBox5 = MakeCheckBox(GroupBox3, "CheckBox5", 16, 96, 137, 17, "On Line Scanning");
    CheckBox6 = MakeCheckBox(GroupBox3, "CheckBox6", 16, 120, 177, 17, "Enable Temporary Cards");
    CheckBox7 = MakeCheckBox(GroupBox3, "CheckBox7", 16, 144, 161, 17, "Controller Status Query");
}

void TARVSettingForm::buildSkin()
{
    GroupBox4 = group(Panel1, "GroupBox4", 256, 200, 145, 89, "[ Skin ] ");
    CheckBox3 = MakeCheckBox(GroupBox4, "CheckBox3", 16, 18, 97, 17, "Enable");
    Label7 = MakeLabel(GroupBox4, "Label7", 16, 42, 66, 13, "Use Skin No.:");
    ComboBox1 = PlaceControl<QComboBox>(GroupBox4, "ComboBox1", 88, 40, 49, 21);
    MakeEditable(ComboBox1);
    for (int skin = 1; skin <= 9; ++skin)
        ComboBox1->addItem(QString::number(skin));
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QStringLiteral("1"));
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
