#pragma once

// How the window and its pages make their controls: each in its place (left, top, width,
// height in pixels relative to the parent) under its object name, in tab order.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

class QComboBox;
class QGroupBox;

// Labels grow to fit their text when they are first shown, as auto-sized labels do: the designed
// widths were measured with a font that Linux desktops do not have. Most labels sit in groups that
// are never shown, so they are never measured.
class FittingLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void showEvent(QShowEvent *event) override;
};

template <class Widget>
Widget *PlaceControl(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// A control with a text, in its place.
template <class Widget>
Widget *TextControl(QWidget *parent, const char *name, int left, int top, int width, int height,
                    const char *text)
{
    auto *widget = PlaceControl<Widget>(parent, name, left, top, width, height);
    widget->setText(QString::fromLatin1(text));
    return widget;
}

inline constexpr auto MakeLabel = &TextControl<FittingLabel>;
inline constexpr auto MakeEdit = &TextControl<QLineEdit>;
inline constexpr auto MakeCheckBox = &TextControl<QCheckBox>;
inline constexpr auto MakeButton = &TextControl<QPushButton>;
inline constexpr auto MakeRadio = &TextControl<QRadioButton>;

// A group box with its title; every group starts hidden.
void SetUpGroup(QGroupBox *group, const char *name, int left, int top, int width, int height,
                const char *title);

void SetPixelFont(QLabel *label, int pixels);

// Makes a combo box editable as setEditable(true) does, but leaves its drop-down list to be made
// when it first drops down: setEditable builds the list's window at once, the larger part of a
// combo box's cost, and in groups that are never shown it is never needed.
void MakeEditable(QComboBox *box);

// An item index of -1 (or past the items) selects nothing and keeps the text the box shows.
void SetItemIndex(QComboBox *box, int index);
