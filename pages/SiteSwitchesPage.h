#pragma once

#include "Page.h"

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StatementRunner;
struct SiteSwitch;

// The Kestrin settings group: the site switches and the card import interval, which the layout
// keeps hidden, and the web e-mail switch, the one setting a Kestrin operator reaches. Every
// value lives in the option table.
class SiteSwitchesPage : public QGroupBox
{
public:
    SiteSwitchesPage(QWidget *parent, StatementRunner &runner, PageMessages messages);

    // Loads every option shown at start. The read's failures are shown, and the controls then take
    // the defaults; only a fault of the program itself (a switch without its box) is thrown.
    void LoadDBIni();
    // After a Kestrin sign-in: the web e-mail switch moves up to the top of the group, and the
    // group shows (its other controls stay hidden).
    void reveal();

    void KS_Set11Click();
    void Button5Click();

private:
    QCheckBox *box(const SiteSwitch &option) const;

    StatementRunner &m_runner;
    PageMessages m_messages;

    QCheckBox *KS_CB1 = nullptr, *KS_CB2 = nullptr, *KS_CB3 = nullptr, *KS_CB4 = nullptr, *KS_CB5 = nullptr;
    QCheckBox *KS_CB6 = nullptr, *KS_CB7 = nullptr, *KS_CB8 = nullptr, *KS_CB9 = nullptr, *KS_CB10 = nullptr;
    QLineEdit *Edit6 = nullptr;
    QPushButton *Button5 = nullptr;
    QCheckBox *KS_CB11 = nullptr;
    QPushButton *KS_Set11 = nullptr;
    QLabel *Label18 = nullptr;
};
