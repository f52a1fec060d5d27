/*
 * Every box goes through showBox, captioned with the executable's title: ShowMessage and ShowError
 * differ only in the icon. One function-local recorder is shared by both, and
 * SetMessageBoxRecorder replaces it, so a recorder set once catches every later box.
 */
#include "MessageBox.h"

#include "Text.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace {

MessageBoxRecorder &recorder()
{
    static MessageBoxRecorder instance;
    return instance;
}

void showBox(QMessageBox::Icon icon, const std::string &text)
{
    const QString caption = ApplicationTitle();
    const QString message = ToQString(text);
    // An empty std::function tests false, so the box is shown; with a recorder set, nothing is
    // shown and the call returns at once.
    if (recorder()) {
        recorder()(caption, message);
        return;
    }
    QMessageBox box(icon, caption, message, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

} // namespace

QString ApplicationTitle()
{
    return ApplicationTitleOf(QCoreApplication::applicationFilePath());
}

QString ApplicationTitleOf(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    // The name is cut before its first full stop: "ARVSet.exe" gives "ARVSet", and a name without
    // one stays whole.
    name = name.left(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
    std::string title = FromQString(name);
    // Starting at 1 keeps the first character as it is; only ASCII A to Z are lowered.
    for (std::size_t i = 1; i < title.size(); ++i) {
        if (title[i] >= 'A' && title[i] <= 'Z')
            title[i] = char(title[i] - 'A' + 'a');
    }
    return ToQString(title);
}

void ShowMessage(const std::string &text)
{
    showBox(QMessageBox::NoIcon, text);
}

void ShowError(const std::string &text)
{
    showBox(QMessageBox::Critical, text);
}

void SetMessageBoxRecorder(MessageBoxRecorder newRecorder)
{
    recorder() = std::move(newRecorder);
}
