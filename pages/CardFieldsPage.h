#pragma once

#include "Page.h"

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StatementRunner;

// The captions of the four user-defined card fields, stored in the option table; the layout
// keeps the page hidden.
class CardFieldsPage : public QGroupBox
{
public:
    CardFieldsPage(QWidget *parent, StatementRunner &runner, PageMessages messages);

    void Button4Click();

private:
    StatementRunner &m_runner;
    PageMessages m_messages;

    QCheckBox *CardsUDF_CB = nullptr;
    QLabel *Label14 = nullptr, *Label15 = nullptr, *Label16 = nullptr, *Label17 = nullptr;
    QLineEdit *CUF1 = nullptr, *CUF2 = nullptr, *CUF3 = nullptr, *CUF4 = nullptr;
    QPushButton *Button4 = nullptr;
};
