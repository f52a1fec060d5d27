// The fixed layout of the settings window. Places are left, top, width, height in pixels relative
// to the parent; each group is built in its tab order, so the focus chain follows the layout.

#include "Setting1.h"

#include "AccessibleRoles.h"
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

template <class Widget>
Widget *place(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// A control with a text, in its place.
template <class Widget>
Widget *textControl(QWidget *parent, const char *name, int left, int top, int width, int height,
                    const char *text)
{
    auto *widget = place<Widget>(parent, name, left, top, width, height);
    widget->setText(QString::fromLatin1(text));
    return widget;
}

constexpr auto label = textControl<FittingLabel>;
constexpr auto edit = textControl<QLineEdit>;
constexpr auto checkBox = textControl<QCheckBox>;
constexpr auto button = textControl<QPushButton>;
constexpr auto radio = textControl<QRadioButton>;

QGroupBox *group(QWidget *parent, const char *name, int left, int top, int width, int height,
                 const char *title)
{
    auto *widget = place<QGroupBox>(parent, name, left, top, width, height);
    widget->setTitle(QString::fromLatin1(title));
    widget->hide();
    return widget;
}

QFrame *panel(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *widget = place<QFrame>(parent, name, left, top, width, height);
    widget->setFrameShape(QFrame::StyledPanel);
    widget->setAutoFillBackground(true);
    return widget;
}

QComboBox *busCombo(QWidget *parent, const char *name, int top, int bus)
{
    auto *widget = place<QComboBox>(parent, name, 80, top, 70, 21);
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

void setPixelFont(QLabel *label, int pixels)
{
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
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
    buildBusPorts();
    buildLanguage();
    buildSystemOptions();
    buildSkin();
    buildKestrin();
    buildEmail();
    buildCardFields();

    Panel2 = panel(this, "Panel2", 0, 523, 1000, 46);
    Panel2->hide();
    buildButtons();

    // Created last, so it lies above Panel1 while both fill the window.
    Panel3 = panel(this, "Panel3", 432, 192, 257, 273);
    Panel3->hide();
    buildSignIn();
}

void TARVSettingForm::buildBusPorts()
{
    GroupBox1 = group(Panel1, "GroupBox1", 16, 16, 233, 273, "[ Communication ] ");
    Label1 = label(GroupBox1, "Label1", 24, 40, 38, 13, "BUS #1");
    Label2 = label(GroupBox1, "Label2", 24, 64, 38, 13, "BUS #2");
    Label3 = label(GroupBox1, "Label3", 24, 88, 38, 13, "BUS #3");
    Label4 = label(GroupBox1, "Label4", 24, 112, 38, 13, "BUS #4");
    Label5 = label(GroupBox1, "Label5", 16, 162, 120, 13, "Comm. Time Out (x10 ms)");
    Bevel1 = place<QFrame>(GroupBox1, "Bevel1", 24, 144, 121, 4);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Label6 = label(GroupBox1, "Label6", 16, 192, 87, 13, "Polling Delay (sec)");
    CommB1_CB = busCombo(GroupBox1, "CommB1_CB", 40, 1);
    CommB2_CB = busCombo(GroupBox1, "CommB2_CB", 64, 2);
    CommB3_CB = busCombo(GroupBox1, "CommB3_CB", 88, 3);
    CommB4_CB = busCombo(GroupBox1, "CommB4_CB", 112, 4);
    Edit1 = edit(GroupBox1, "Edit1", 160, 160, 49, 21, "200");
    Edit2 = edit(GroupBox1, "Edit2", 160, 192, 49, 21, "0");
}

void TARVSettingForm::buildLanguage()
{
    GroupBox2 = group(Panel1, "GroupBox2", 256, 16, 145, 177, " [ Language ] ");
    RadioButton1 = radio(GroupBox2, "RadioButton1", 16, 24, 113, 17, "English");
    RadioButton2 = radio(GroupBox2, "RadioButton2", 16, 48, 113, 17, "Chinese (BIG5)");
    RadioButton3 = radio(GroupBox2, "RadioButton3", 16, 72, 113, 17, "Chinese (GB)");
    RadioButton4 = radio(GroupBox2, "RadioButton4", 16, 96, 81, 17, "Malay");
    RadioButton5 = radio(GroupBox2, "RadioButton5", 16, 120, 81, 17, "Thai");
    RadioButton6 = radio(GroupBox2, "RadioButton6", 16, 144, 81, 17, "Arabic");
}

void TARVSettingForm::buildSystemOptions()
{
    GroupBox3 = group(Panel1, "GroupBox3", 408, 16, 265, 273, " [ System ] ");
    CheckBox1 = checkBox(GroupBox3, "CheckBox1", 16, 24, 209, 17, "Enforce Starting / Expiry Date");
    CheckBox2 =
        checkBox(GroupBox3, "CheckBox2", 16, 48, 233, 17, "Automatic Daily Date/Time Synchronization");
    CheckBox4 = checkBox(GroupBox3, "CheckBox4", 16, 72, 217, 17, "Automatic Reindex Upon Start Up");
    CheckBox5 = checkBox(GroupBox3, "CheckBox5", 16, 96, 137, 17, "On Line Scanning");
    CheckBox6 = checkBox(GroupBox3, "CheckBox6", 16, 120, 177, 17, "Enable Temporary Cards");
    CheckBox7 = checkBox(GroupBox3, "CheckBox7", 16, 144, 161, 17, "Controller Status Query");
}

void TARVSettingForm::buildSkin()
{
    GroupBox4 = group(Panel1, "GroupBox4", 256, 200, 145, 89, "[ Skin ] ");
    CheckBox3 = checkBox(GroupBox4, "CheckBox3", 16, 18, 97, 17, "Enable");
    Label7 = label(GroupBox4, "Label7", 16, 42, 66, 13, "Use Skin No.:");
    ComboBox1 = place<QComboBox>(GroupBox4, "ComboBox1", 88, 40, 49, 21);
    MakeEditable(ComboBox1);
    for (int skin = 1; skin <= 9; ++skin)
        ComboBox1->addItem(QString::number(skin));
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QStringLiteral("1"));
}

void TARVSettingForm::buildKestrin()
{
    Kestrin_Group = group(Panel1, "Kestrin_Group", 688, 16, 297, 433, "[ System ]");
    KS_CB1 = checkBox(Kestrin_Group, "KS_CB1", 16, 240, 185, 17, "Holiday Set for Different Sites");
    KS_CB2 = checkBox(Kestrin_Group, "KS_CB2", 16, 216, 137, 17, "Extended User Fields ");
    KS_CB3 = checkBox(Kestrin_Group, "KS_CB3", 16, 96, 177, 17, "Second Card (Car Park)");
    KS_CB4 = checkBox(Kestrin_Group, "KS_CB4", 16, 144, 177, 17, "Allow Editing of Staff Number");
    KS_CB5 = checkBox(Kestrin_Group, "KS_CB5", 16, 120, 177, 17, "Hide User PIN");
    KS_CB6 = checkBox(Kestrin_Group, "KS_CB6", 16, 192, 209, 17, "TX9R master unit as Reader only");
    KS_CB7 = checkBox(Kestrin_Group, "KS_CB7", 16, 168, 209, 17, "TX9R allow delete template DB entry");
    KS_CB8 = checkBox(Kestrin_Group, "KS_CB8", 16, 264, 209, 17, "M6 master unit as Reader only");
    KS_CB9 = checkBox(Kestrin_Group, "KS_CB9", 16, 48, 209, 17, "M6 allow delete template DB entry");
    KS_CB10 = checkBox(Kestrin_Group, "KS_CB10", 16, 72, 177, 17, "Second Card - Allow Duplicate");
    Edit6 = edit(Kestrin_Group, "Edit6", 192, 24, 41, 21, "5");
    Button5 = button(Kestrin_Group, "Button5", 240, 24, 33, 20, "Set");
    KS_CB11 = checkBox(Kestrin_Group, "KS_CB11", 16, 288, 209, 17, "Web Based Email for Cond. I/O");
    KS_Set11 = button(Kestrin_Group, "KS_Set11", 248, 288, 33, 20, "Set");
    Label18 = label(Kestrin_Group, "Label18", 16, 24, 168, 13, "Automatic Card Import Interval (sec)");
    Label18->setBuddy(Edit6);
    // Only the web e-mail switch is ever shown; the other site settings stay out of reach.
    for (QWidget *hidden :
         std::initializer_list<QWidget *>{KS_CB1, KS_CB2, KS_CB3, KS_CB4, KS_CB5, KS_CB6, KS_CB7, KS_CB8,
                                          KS_CB9, KS_CB10, Edit6, Button5, Label18})
        hidden->hide();
}

void TARVSettingForm::buildEmail()
{
    Email_group = group(Panel1, "Email_group", 16, 304, 233, 201, "[ Email ]");
    Label11 = label(Email_group, "Label11", 16, 24, 58, 13, "SMTP Host:");
    Label12 = label(Email_group, "Label12", 16, 64, 56, 13, "User Name:");
    Label13 = label(Email_group, "Label13", 16, 104, 69, 13, "Email Address:");
    Label10 = label(Email_group, "Label10", 16, 144, 49, 13, "Password:");
    // Starts empty: a save without a stored password must not store a placeholder as the password.
    Edit5 = edit(Email_group, "Edit5", 16, 160, 137, 21, "");
    Edit5->setEchoMode(QLineEdit::Password);
    Edit5->setStyle(m_maskStyle);
    // The mail password record holds at most 32 characters.
    Edit5->setMaxLength(32);
    Button3 = button(Email_group, "Button3", 160, 160, 49, 25, "Save");
    SMTP_Edit = edit(Email_group, "SMTP_Edit", 16, 40, 201, 21, DefaultSmtpHost);
    EmailUserName_Edit = edit(Email_group, "EmailUserName_Edit", 16, 80, 201, 21, DefaultFromName);
    Email_Edit = edit(Email_group, "Email_Edit", 16, 120, 201, 21, DefaultFromAddr);
    // Screen readers name each field by its label.
    Label11->setBuddy(SMTP_Edit);
    Label12->setBuddy(EmailUserName_Edit);
    Label13->setBuddy(Email_Edit);
    Label10->setBuddy(Edit5);
}

void TARVSettingForm::buildCardFields()
{
    Cards_Group = group(Panel1, "Cards_Group", 256, 304, 185, 209, "[ Cards: User Defined Fields ]");
    CardsUDF_CB = checkBox(Cards_Group, "CardsUDF_CB", 16, 24, 145, 17, "Enable User Defined Fields");
    Label14 = label(Cards_Group, "Label14", 16, 56, 10, 16, "1.");
    Label15 = label(Cards_Group, "Label15", 16, 88, 10, 16, "2.");
    Label16 = label(Cards_Group, "Label16", 16, 120, 10, 16, "3.");
    Label17 = label(Cards_Group, "Label17", 16, 152, 10, 16, "4.");
    for (QLabel *number : {Label14, Label15, Label16, Label17})
        setPixelFont(number, 13);
    CUF1 = edit(Cards_Group, "CUF1", 32, 56, 121, 21, "");
    CUF2 = edit(Cards_Group, "CUF2", 32, 88, 121, 21, "");
    CUF3 = edit(Cards_Group, "CUF3", 32, 120, 121, 21, "");
    CUF4 = edit(Cards_Group, "CUF4", 32, 152, 121, 21, "");
    for (QLineEdit *caption : {CUF1, CUF2, CUF3, CUF4})
        caption->setMaxLength(20);
    Label14->setBuddy(CUF1);
    Label15->setBuddy(CUF2);
    Label16->setBuddy(CUF3);
    Label17->setBuddy(CUF4);
    Button4 = button(Cards_Group, "Button4", 32, 180, 121, 20, "Set");
}

void TARVSettingForm::buildButtons()
{
    Button1 = button(Panel2, "Button1", 448, 8, 75, 25, "OK");
    Button2 = button(Panel2, "Button2", 528, 8, 75, 25, "Cancel");
    Button1->hide();
    Button2->hide();
}

void TARVSettingForm::buildSignIn()
{
    Label8 = label(Panel3, "Label8", 32, 40, 45, 16, "User ID");
    Label9 = label(Panel3, "Label9", 32, 80, 63, 16, "Password:");
    setPixelFont(Label8, 15);
    setPixelFont(Label9, 15);
    Edit3 = edit(Panel3, "Edit3", 112, 40, 113, 21, "");
    Edit4 = edit(Panel3, "Edit4", 112, 80, 113, 21, "");
    Edit4->setEchoMode(QLineEdit::Password);
    Edit4->setStyle(m_maskStyle);
    Label8->setBuddy(Edit3);
    Label9->setBuddy(Edit4);
}
