#include "skin/skin_util.h"

#include <QStringList>

namespace quarnel::skin {

QColor BgrColor(int stored)
{
    return QColor(stored & 0xFF, (stored >> 8) & 0xFF, (stored >> 16) & 0xFF);
}

QFont SkinFont(const QString& family, int pixelHeight, bool bold, bool underline)
{
    QFont font;
    // Songti is a serif face; every other family falls back to the sans face.
    const bool serif = family == QStringLiteral("宋体");
    QStringList families{family};
    if (serif)
        families << QStringLiteral("SimSun") << QStringLiteral("Noto Serif CJK SC");
    else if (family == QStringLiteral("微软雅黑"))
        families << QStringLiteral("Microsoft YaHei");
    families << QStringLiteral("Noto Sans CJK SC") << QStringLiteral("WenQuanYi Micro Hei");
    font.setFamilies(families);
    font.setStyleHint(serif ? QFont::Serif : QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

QFont DefaultFont()
{
    return SkinFont(QStringLiteral("MS Sans Serif"), 11);
}

QColor BtnFaceColor()
{
    return QColor(0xF0, 0xF0, 0xF0);
}

} // namespace quarnel::skin

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace quarnel::skin {

void DrawFocusFrame(QPainter& painter, const QRect& area, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 1, Qt::DotLine));
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.restore();
}

bool PressOnEnter(QAbstractButton* button, QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    if (!button->isEnabled() || event->isAutoRepeat())
        return false;
    button->animateClick();
    event->accept();
    return true;
}

void Place(QWidget* control, const char* name, int left, int top, int width, int height)
{
    control->setObjectName(QString::fromUtf8(name));
    control->setGeometry(left, top, width, height);
}

} // namespace quarnel::skin
