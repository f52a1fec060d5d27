// Captions of the four user-defined card fields, and the table that holds their values.

#include "Setting1.h"

#include "Log.h"
#include "MessageBox.h"
#include "Text.h"

#include <QCheckBox>
#include <QLineEdit>

void TARVSettingForm::Button4Click()
{
    WriteLog(999, "> Setup Card.User.Fields");
    const int failuresBefore = m_query.failureCount();
    // The result is not used: a missing cardsext is created by the statement runner.
    RunSQL({"select * from cardsext", {}}, true);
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
        if (m_query.failureCount() == failuresBefore)
            ShowMessage("Success !");
    } catch (const std::exception &failure) {
        ShowMessage(std::string("Failed ! ") + failure.what());
        WriteLog(999, std::string("<C.UDField>") + failure.what());
    }
}
