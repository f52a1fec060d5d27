#include "AccessibleRoles.h"

#include "Setting1.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>

namespace {

QAccessibleInterface *settingsWindowRoles(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    // Qt gives a plain top-level widget the role of a client area (AT-SPI "filler"). As a window
    // ("frame") named by its caption, a screen reader says "Kestrin Settings 1.0.0.9, window" when
    // it opens.
    if (className == QLatin1String(TARVSettingForm::staticMetaObject.className()))
        return new QAccessibleWidget(widget, QAccessible::Window);
    // The window's own frames are its panels. They only stack the sign-in over the settings and
    // show no caption; Qt would announce each as an unnamed "frame", a second window to a screen
    // reader. As plain containers they are passed over, and what is read is what is on the screen:
    // the window's caption, the group's caption, each field's label.
    if (className == QLatin1String("QFrame") && qobject_cast<TARVSettingForm *>(widget->parentWidget()))
        return new QAccessibleWidget(widget, QAccessible::Client);
    return nullptr;
}

} // namespace

void InstallAccessibleRoles()
{
    // Qt keeps one entry per factory, however often it is installed.
    QAccessible::installFactory(settingsWindowRoles);
}
