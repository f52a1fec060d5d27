#pragma once

#include "Page.h"

#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QWidget;

// The four groups before the pages: the controller buses' ports (GroupBox1), the language
// (GroupBox2), the general system options (GroupBox3) and the skin (GroupBox4). Of what they show,
// the bus ports and the language flag are this workstation's settings from "Arvola.ini"; the
// window keeps the settings value, and this page shows it and checks the bus ports for it.
//
// No sign-in shows these groups, so they are built only when first needed: by the bus-port check,
// or by whoever asks for build() (the tests, before they look for these controls by name). Built,
// they show the settings given at start and keep their places in the layout: under the pages, and
// before them in the focus chain.
class WorkstationPage
{
public:
    // The groups go onto parent, under firstPage (the first page built on it).
    WorkstationPage(QWidget *parent, QWidget *firstPage, PageMessages messages);
    WorkstationPage(const WorkstationPage &) = delete;
    WorkstationPage &operator=(const WorkstationPage &) = delete;

    // The language flag read at start: "English" is checked while it is off.
    void showLanguage(bool international);
    // The bus list read at start: digit k is the item ("COM1" to "COM8") its bus box shows.
    // Stops at the first digit that does not convert (a list shorter than four digits has such a
    // digit) and gives its failure, "'<digit>' is not a valid integer value"; the buses before it
    // keep theirs, those from it their layout texts. Nothing when every digit converted.
    std::optional<std::string> showBusPorts(const std::string &portList);

    // Builds the four groups; does nothing once built.
    void build();
    bool isBuilt() const { return GroupBox1 != nullptr; }

    // The bus list from the four bus boxes (built first): digit k is the port of bus k. Nothing
    // when two buses share a port; the conflict has then been shown.
    std::optional<std::string> busPortList();

private:
    void buildBusPorts();
    void buildLanguage();
    void buildSystemOptions();
    void buildSkin();
    void showLanguageButton();
    void showBusItems();

    QWidget *m_parent;
    QWidget *m_firstPage;
    PageMessages m_messages;
    // The settings given at start, for the controls built later; nothing until given.
    std::optional<bool> m_international;
    std::vector<int> m_busItemIndexes;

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
};
