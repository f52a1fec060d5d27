#include "Controls.h"

#include <QGroupBox>
#include <algorithm>

void FittingLabel::showEvent(QShowEvent *event)
{
    resize(std::max(width(), sizeHint().width()), height());
    QLabel::showEvent(event);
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
