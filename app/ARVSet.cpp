#include "ProgramDir.h"
#include "Setting1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    int status = 0;
    {
        TARVSettingForm ARVSettingForm("KST", ExecutableDir());
        ARVSettingForm.show();
        status = QApplication::exec();
    }
    return status;
}
