#pragma once

// What the window relies on from the toolkit beyond plain Qt: each behaviour once, here.

#include <QProxyStyle>

class QIcon;
class QWidget;

// Masked fields show "*" for each character, as the product's other windows do.
class AsteriskMaskStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override;
};

// The padlock of ARVSet.png, drawn rather than decoded: reading an image file makes Qt load
// every image format plugin first, which would cost the start-up more than the rest of the window.
QIcon ApplicationIcon();

// Gives the focus to the first control of the group in tab order that the operator can reach.
void FocusFirstControlOf(QWidget *group);

// Places a window in the middle of its screen, never above or left of it.
void CentreOnScreen(QWidget *window);

// Asks the event loop to end once it reaches the request: whatever is being set up now (a window
// about to be shown) still runs first.
void QueueQuit();
