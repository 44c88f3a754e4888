#include "skin/log_view.h"

#include "skin/skin_util.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QWheelEvent>

#include <algorithm>

namespace quarnel::skin {

ScrollBar::ScrollBar(QWidget* parent, Qt::Orientation orientation)
    : QWidget(parent), orientation_(orientation)
{
    setEnabled(false);
}

void ScrollBar::LinkTo(QScrollBar* bar)
{
    bar_ = bar;
    connect(bar, &QScrollBar::rangeChanged, this, &ScrollBar::Sync);
    connect(bar, &QScrollBar::valueChanged, this, &ScrollBar::Sync);
    Sync();
}

void ScrollBar::Sync()
{
    setEnabled(Maximum() > Minimum());
    update();
}

int ScrollBar::Length() const
{
    return orientation_ == Qt::Vertical ? height() : width();
}

int ScrollBar::Along(const QPoint& p) const
{
    return orientation_ == Qt::Vertical ? p.y() : p.x();
}

QRect ScrollBar::Thumb() const
{
    const int range = Maximum() - Minimum();
    if (!bar_ || range <= 0)
        return {};
    const int page = std::max(1, bar_->pageStep());
    const int length = Length();
    const int thumb = std::clamp(length * page / (range + page), 16, length);
    const int pos = (length - thumb) * (Value() - Minimum()) / range;
    return orientation_ == Qt::Vertical ? QRect(0, pos, width(), thumb) : QRect(pos, 0, thumb, height());
}

void ScrollBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0xEE, 0xF2, 0xF7));
    const QRect thumb = Thumb();
    if (thumb.isEmpty())
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(dragStart_ >= 0 ? QColor(0x2B, 0x9E, 0xFD) : QColor(0x9C, 0xB4, 0xD0));
    p.drawRoundedRect(QRectF(thumb).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
}

void ScrollBar::mousePressEvent(QMouseEvent* event)
{
    if (!bar_ || event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const QRect thumb = Thumb();
    if (thumb.contains(at)) {
        dragStart_ = Along(at);
        dragValue_ = Value();
    } else {
        const bool before = Along(at) < Along(thumb.topLeft());
        bar_->triggerAction(before ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderPageStepAdd);
    }
    update();
}

void ScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!bar_ || dragStart_ < 0)
        return;
    const QRect thumb = Thumb();
    const int travel = Length() - (orientation_ == Qt::Vertical ? thumb.height() : thumb.width());
    if (travel <= 0)
        return;
    const int moved = Along(event->position().toPoint()) - dragStart_;
    bar_->setValue(dragValue_ + moved * (Maximum() - Minimum()) / travel);
}

void ScrollBar::mouseReleaseEvent(QMouseEvent*)
{
    dragStart_ = -1;
    update();
}

void ScrollBar::wheelEvent(QWheelEvent* event)
{
    if (bar_)
        bar_->setValue(bar_->value() - event->angleDelta().y() / 120 * bar_->singleStep() * 3);
}

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // Tab reaches the log, and its text can be selected and copied by keyboard.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(false);
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(false);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (document()->isEmpty())
            holdsLines_ = false;
    });
}

void LogView::MarkLastLine(const QColor& color)
{
    if (!holdsLines_)
        return;
    QTextCursor last(document()->lastBlock());
    last.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setForeground(color);
    last.mergeCharFormat(format);
}

void LogView::AddLine(const QString& line)
{
    // In the view's own colour: appending would carry on the colour of a
    // marked line, also into the next job's log after a clear.
    const QTextCharFormat plain;
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // After an empty first line the document is empty too, yet holds it.
    if (holdsLines_)
        end.insertBlock(QTextBlockFormat(), plain);
    end.insertText(line, plain);
    holdsLines_ = true;
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
}

QStringList LogView::Lines() const
{
    QStringList lines;
    if (!holdsLines_ && document()->isEmpty())
        return lines;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

} // namespace quarnel::skin
