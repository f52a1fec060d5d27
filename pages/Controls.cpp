/*
 * Helpers the pages share for laying out controls: labels that widen to fit, hidden titled groups,
 * pixel font sizes, and combo box editing and selection.
 */
#include "Controls.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <algorithm>

void FittingLabel::showEvent(QShowEvent *event)
{
    // Only ever widens. A designed width of 58 px with a hint of 64 becomes 64; with a hint of 50
    // it stays 58.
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

void MakeEditable(QComboBox *box)
{
    // The edit takes the box's palette so it matches the box; the box owns the edit once it is
    // set.
    auto *edit = new QLineEdit(box);
    edit->setPalette(box->palette());
    box->setLineEdit(edit);
}

void SetItemIndex(QComboBox *box, int index)
{
    // An index of 5 in a box of 3 items falls through and selects nothing, the same as -1.
    if (index >= 0 && index < box->count()) {
        box->setCurrentIndex(index);
        return;
    }
    // Qt would clear the text along with the selection.
    const QString text = box->currentText();
    box->setCurrentIndex(-1);
    box->setEditText(text);
}
