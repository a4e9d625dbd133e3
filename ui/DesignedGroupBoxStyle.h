#pragma once

#include <QProxyStyle>

// Draws a group box as the form was designed: the frame's top line runs through the middle of
// the title, so that controls placed 16 pixels below the box's top lie inside the frame. Qt's
// styles put the title above the frame, and the designed buttons and the step counter would lie
// across the frame's top line.
class DesignedGroupBoxStyle : public QProxyStyle {
public:
    DesignedGroupBoxStyle();

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
        const QWidget *widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget) const override;
};
