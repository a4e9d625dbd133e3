#include "DesignedGroupBoxStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

DesignedGroupBoxStyle::DesignedGroupBoxStyle()
    : QProxyStyle(QApplication::style()->name())
{
}

QRect DesignedGroupBoxStyle::subControlRect(ComplexControl control,
    const QStyleOptionComplex *option, SubControl part, const QWidget *widget) const
{
    QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
    if (control != CC_GroupBox)
        return rect;
    // The title from the top, 8 pixels in; the frame's top line through its middle. The style
    // leaves the title's place out of the frame's line.
    const QRect label = QProxyStyle::subControlRect(control, option, SC_GroupBoxLabel, widget);
    if (part == SC_GroupBoxLabel)
        return QRect(QPoint(option->rect.left() + 8, option->rect.top()), label.size());
    if (part == SC_GroupBoxFrame)
        rect.setTop(option->rect.top() + label.height() / 2);
    return rect;
}

void DesignedGroupBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
    QPainter *painter, const QWidget *widget) const
{
    if (element != PE_FrameGroupBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The style's own frame would start below a title's height once more: a plain line round
    // the frame's rectangle, in the colour of the style's frames.
    painter->save();
    painter->setPen(option->palette.color(QPalette::Mid));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}
