// Captions of the four user-defined card fields, and the table that holds their values.

#include "Setting1.h"

#include "Database.h"
#include "Guard.h"
#include "Log.h"
#include "MessageBox.h"
#include "OptionTable.h"
#include "Text.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

void TARVSettingForm::connectCardFieldsPage()
{
    connect(Button4, &QPushButton::clicked, this, [this] { Guarded([this] { Button4Click(); }); });
}

void TARVSettingForm::Button4Click()
{
    WriteLog(999, "> Setup Card.User.Fields");
    const FailureWatch watch(*m_query);
    // The result is not used: a missing cardsext is created by the statement runner.
    RunSQL({"select * from cardsext", {}}, QueryMode::Query);
    try {
        if (CardsUDF_CB->isChecked()) {
            DBIni_Write("-", "Cards", "CardUserFields", "4");
            DBIni_Write("-", "Cards", "UserField1", FromQString(CUF1->text()));
            DBIni_Write("-", "Cards", "UserField2", FromQString(CUF2->text()));
            DBIni_Write("-", "Cards", "UserField3", FromQString(CUF3->text()));
            DBIni_Write("-", "Cards", "UserField4", FromQString(CUF4->text()));
        } else {
            DBIni_Write("-", "Cards", "CardUserFields", "0");
        }
        confirmUnlessFailed(watch, "Success !");
    } catch (const std::exception &failure) {
        ShowMessage(std::string("Failed ! ") + failure.what());
        WriteLog(999, std::string("<C.UDField>") + failure.what());
    }
}
