#include "Controls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

void FittingLabel::showEvent(QShowEvent *event)
{
    resize(std::max(width(), sizeHint().width()), height());
    QLabel::showEvent(event);
}

FittingLabel *MakeLabel(QWidget *parent, const char *name, int left, int top, int width, int height,
                        const char *text)
{
    return TextControl<FittingLabel>(parent, name, left, top, width, height, text);
}

QLineEdit *MakeEdit(QWidget *parent, const char *name, int left, int top, int width, int height,
                    const char *text)
{
    return TextControl<QLineEdit>(parent, name, left, top, width, height, text);
}

QCheckBox *MakeCheckBox(QWidget *parent, const char *name, int left, int top, int width, int height,
                        const char *text)
{
    return TextControl<QCheckBox>(parent, name, left, top, width, height, text);
}

QPushButton *MakeButton(QWidget *parent, const char *name, int left, int top, int width, int height,
                        const char *text)
{
    return TextControl<QPushButton>(parent, name, left, top, width, height, text);
}

QRadioButton *MakeRadio(QWidget *parent, const char *name, int left, int top, int width, int height,
                        const char *text)
{
    return TextControl<QRadioButton>(parent, name, left, top, width, height, text);
}

void SetUpGroup(QGroupBox *group, const char *name, int left, int top, int width, int height,
                const char *title)
{
    group->setObjectName(QString::fromLatin1(name));
    group->setGeometry(left, top, width, height);
    group->setTitle(QString::fromLatin1(title));
    group->hide();
}

void SetPixelFont(QLabel *label, int pixels)
{
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
}
