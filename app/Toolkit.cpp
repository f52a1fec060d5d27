/*
 * Standalone helpers with no shared state: a proxy style that masks password fields, an icon
 * painted at run time, focus and placement helpers for widgets, and a quit request posted to the
 * event loop.
 */
#include "Toolkit.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <algorithm>

int AsteriskMaskStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                 QStyleHintReturn *returnData) const
{
    // The hint's value is the mask character's code; every other hint falls through to the wrapped
    // style.
    if (hint == QStyle::SH_LineEdit_PasswordCharacter)
        return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QIcon ApplicationIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0x1f, 0x5f, 0xa8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue);
    painter.drawRoundedRect(QRectF(2, 2, 59, 59), 10, 10);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(14, 30, 36, 22));
    painter.setPen(QPen(Qt::white, 5));
    painter.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree, so 180 * 16 draws the upper half circle as the
    // shackle.
    painter.drawArc(QRectF(20, 10, 24, 32), 0, 180 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue);
    painter.drawEllipse(QPointF(32, 40), 4, 4);
    painter.drawRect(QRectF(31, 40, 2, 8));
    return QIcon(pixmap);
}

void FocusFirstControlOf(QWidget *group)
{
    // The chain is circular, so the walk ends back at the group; if no control qualifies, focus
    // stays where it was.
    for (QWidget *widget = group->nextInFocusChain(); widget != group; widget = widget->nextInFocusChain()) {
        if (group->isAncestorOf(widget) && widget->isVisibleTo(group) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus)) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void CentreOnScreen(QWidget *window)
{
    if (const QScreen *display = window->screen()) {
        const QRect area = display->geometry();
        // For a window wider than the screen, say 2000 on 1920, the offset -40 is clamped to 0.
        window->move(area.x() + std::max(0, (area.width() - window->width()) / 2),
                     area.y() + std::max(0, (area.height() - window->height()) / 2));
    }
}

void QueueQuit()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}
