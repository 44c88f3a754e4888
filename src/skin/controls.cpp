#include "skin/controls.h"

#include "skin/skin_util.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace quarnel::skin {
namespace {

const QColor kBorderNormal(0x9C, 0xB4, 0xD0);
const QColor kBorderHot(0x2B, 0x9E, 0xFD);
const QColor kMarkGreen(0x0D, 0x99, 0x68);

// The text of a radio or check box right of its mark, with the focus frame
// around the text while the box has focus.
void DrawMarkedText(QPainter& p, const QAbstractButton* box, int mark)
{
    const int left = mark + 5;
    const QColor text = box->palette().color(QPalette::WindowText);
    p.setFont(box->font());
    p.setPen(box->isEnabled() ? text : QColor(0x9A, 0x9A, 0x9A));
    p.drawText(QRect(left, 0, box->width() - left, box->height()), Qt::AlignLeft | Qt::AlignVCenter,
               box->text());
    if (!box->hasFocus())
        return;
    const int width =
        std::min(box->width() - left, QFontMetrics(box->font()).horizontalAdvance(box->text()) + 4);
    DrawFocusFrame(p, QRect(left - 2, 0, std::max(0, width), box->height()), text);
}

struct ButtonLook {
    QColor top, bottom, border;
};

// The picture button's strip, one cell per state, drawn for its size.
QPixmap ButtonStrip(QSize size)
{
    const ButtonLook looks[5] = {
        {QColor(0xFD, 0xFD, 0xFD), QColor(0xE1, 0xE7, 0xEE), QColor(0x8F, 0xA6, 0xBF)},
        {QColor(0xFF, 0xFF, 0xFF), QColor(0xD3, 0xE8, 0xFB), kBorderHot},
        {QColor(0xC4, 0xDA, 0xF1), QColor(0xE4, 0xEF, 0xFA), QColor(0x1C, 0x6F, 0xB5)},
        {QColor(0xF4, 0xF4, 0xF4), QColor(0xF4, 0xF4, 0xF4), QColor(0xC4, 0xC4, 0xC4)},
        {QColor(0xFD, 0xFD, 0xFD), QColor(0xE1, 0xE7, 0xEE), kBorderHot},
    };
    QPixmap strip(5 * size.width(), size.height());
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 5; ++i) {
        const QRectF cell(i * size.width() + 0.5, 0.5, size.width() - 1, size.height() - 1);
        QLinearGradient shade(cell.topLeft(), cell.bottomLeft());
        shade.setColorAt(0, looks[i].top);
        shade.setColorAt(1, looks[i].bottom);
        p.setPen(looks[i].border);
        p.setBrush(shade);
        p.drawRoundedRect(cell, 3, 3);
    }
    return strip;
}

// The radio box's strip: off, off hot, on, on hot; 13 x 13 each.
QPixmap RadioStrip()
{
    const int s = 13;
    QPixmap strip(4 * s, s);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 4; ++i) {
        const QRectF circle(i * s + 0.5, 0.5, s - 1, s - 1);
        p.setPen(i % 2 ? kBorderHot : QColor(0x6E, 0x86, 0xA3));
        p.setBrush(i % 2 ? QColor(0xEA, 0xF4, 0xFF) : QColor(Qt::white));
        p.drawEllipse(circle);
        if (i >= 2) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x0D, 0x99, 0x68));
            p.drawEllipse(circle.center(), 3.2, 3.2);
        }
    }
    return strip;
}

} // namespace

ColorButton::ColorButton(QWidget* parent) : HotButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFont(DefaultFont());
}

void ColorButton::SetNormalColor(int stored)
{
    normalColor_ = stored;
    update();
}

void ColorButton::SetHotColor(int stored)
{
    hotColor_ = stored;
    update();
}

void ColorButton::paintEvent(QPaintEvent*)
{
    QColor fill = BgrColor(Hot() && isEnabled() ? hotColor_ : normalColor_);
    if (isDown())
        fill = fill.darker(115);
    if (!isEnabled())
        fill = QColor(0xB4, 0xBA, 0xC0);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 2, 2);
    p.setPen(isEnabled() ? QColor(Qt::white) : QColor(0xEE, 0xEE, 0xEE));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus())
        DrawFocusFrame(p, rect().adjusted(3, 3, -3, -3), Qt::white);
}

HotButton::HotButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void HotButton::keyPressEvent(QKeyEvent* event)
{
    if (!PressOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

void HotButton::enterEvent(QEnterEvent* event)
{
    hot_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HotButton::leaveEvent(QEvent* event)
{
    hot_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void HotButton::changeEvent(QEvent* event)
{
    // Enter and leave reach a disabled button too, but a button disabled and
    // enabled again under a still pointer hears neither: ask where it is.
    if (event->type() == QEvent::EnabledChange)
        hot_ = underMouse();
    QAbstractButton::changeEvent(event);
}

PictureButton::PictureButton(QWidget* parent) : HotButton(parent)
{
    setFont(DefaultFont());
    hotFont_ = font();
}

PictureButton::Picture PictureButton::CurrentPicture() const
{
    if (!isEnabled())
        return Disabled;
    if (isDown())
        return Pressed;
    if (HotButton::Hot())
        return Hot;
    return hasFocus() ? Focused : Normal;
}

void PictureButton::paintEvent(QPaintEvent*)
{
    if (strip_.height() != height() || strip_.width() != 5 * width())
        strip_ = ButtonStrip(size());
    const Picture picture = CurrentPicture();
    QPainter p(this);
    p.drawPixmap(0, 0, strip_, picture * width(), 0, width(), height());
    p.setFont(picture == Hot ? hotFont_ : font());
    p.setPen(picture == Disabled ? QColor(0x9A, 0x9A, 0x9A) : QColor(Qt::black));
    p.drawText(rect().translated(picture == Pressed ? 1 : 0, picture == Pressed ? 1 : 0), Qt::AlignCenter,
               text());
    if (hasFocus())
        DrawFocusFrame(p, rect().adjusted(3, 3, -3, -3), Qt::black);
}

Label::Label(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAutoFillBackground(false);
}

void Label::SetTextColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}

void Label::paintEvent(QPaintEvent*)
{
    // CJK fonts carry a tall internal leading above the glyphs; dropping it
    // keeps a line inside a label sized by character height, as on Windows.
    const QFontMetrics metrics(font());
    const int lift = std::max(0, metrics.ascent() - font().pixelSize() * 9 / 10);
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const int flags = static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
    p.drawText(rect().adjusted(0, -lift, 0, 0), flags, text());
    if (hasFocus())
        DrawFocusFrame(p, rect(), palette().color(QPalette::WindowText));
}

void Label::SetLink(bool link)
{
    setFocusPolicy(link ? Qt::StrongFocus : Qt::NoFocus);
}

void Label::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (focusPolicy() != Qt::NoFocus && !event->isAutoRepeat() &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void Label::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void Label::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

RadioBox::RadioBox(QWidget* parent) : QRadioButton(parent), strip_(RadioStrip())
{
    setFont(DefaultFont());
}

void RadioBox::paintEvent(QPaintEvent*)
{
    const int s = strip_.height();
    const int cell = (isChecked() ? 2 : 0) + (underMouse() && isEnabled() ? 1 : 0);
    QPainter p(this);
    const int top = (height() - s) / 2;
    p.drawPixmap(0, top, strip_, cell * s, 0, s, s);
    DrawMarkedText(p, this, s);
}

void RadioBox::keyPressEvent(QKeyEvent* event)
{
    if (!PressOnEnter(this, event))
        QRadioButton::keyPressEvent(event);
}

bool RadioBox::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

CheckBox::CheckBox(QWidget* parent) : QCheckBox(parent)
{
    setFont(DefaultFont());
    setFocusPolicy(Qt::StrongFocus);
}

void CheckBox::paintEvent(QPaintEvent*)
{
    const int s = 13;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0.5, (height() - s) / 2 + 0.5, s - 1, s - 1);
    const bool hot = underMouse() && isEnabled();
    p.setPen(!isEnabled() ? QColor(0xC4, 0xC4, 0xC4) : hot ? kBorderHot : QColor(0x6E, 0x86, 0xA3));
    p.setBrush(hot ? QColor(0xEA, 0xF4, 0xFF) : QColor(Qt::white));
    p.drawRoundedRect(box, 2, 2);
    if (isChecked()) {
        p.setPen(QPen(isEnabled() ? kMarkGreen : QColor(0x9A, 0x9A, 0x9A), 2, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        const QPointF o = box.topLeft();
        p.drawPolyline(QPolygonF({o + QPointF(2.5, 6), o + QPointF(5, 9), o + QPointF(9.5, 3)}));
    }
    DrawMarkedText(p, this, s);
}

void CheckBox::keyPressEvent(QKeyEvent* event)
{
    if (!PressOnEnter(this, event))
        QCheckBox::keyPressEvent(event);
}

bool CheckBox::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setFont(DefaultFont());
    setTextVisible(true);
}

void ProgressBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(kBorderNormal);
    p.setBrush(Qt::white);
    p.drawRoundedRect(outer, 3, 3);
    const qint64 span = qint64(maximum()) - minimum();
    if (span > 0) {
        const double share = std::clamp(double(value() - minimum()) / double(span), 0.0, 1.0);
        QRectF filled = outer.adjusted(2, 2, -2, -2);
        filled.setWidth(filled.width() * share);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x7F, 0xD1, 0xAE));
        p.drawRoundedRect(filled, 2, 2);
    }
    p.setPen(Qt::black);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus())
        DrawFocusFrame(p, rect().adjusted(2, 2, -2, -2), Qt::black);
}

Edit::Edit(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setFont(DefaultFont());
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::IBeamCursor);
}

void Edit::SetSpacing(int left, int top, int right, int bottom)
{
    // Equal top and bottom spacing centres the line, which the box does
    // anyway; a strict band would clip the taller lines of CJK fonts.
    const int vertical = top == bottom ? 0 : (top - bottom) / 2;
    setTextMargins(left, vertical > 0 ? vertical : 0, right, vertical < 0 ? -vertical : 0);
}

void Edit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    QPainter p(this);
    const bool hot = isEnabled() && (underMouse() || hasFocus());
    p.setPen(isEnabled() ? (hot ? kBorderHot : kBorderNormal) : QColor(0xC4, 0xC4, 0xC4));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // Focus doubles the border, so it shows without the pointer near.
    if (hasFocus())
        p.drawRect(rect().adjusted(1, 1, -2, -2));
}

Panel::Panel(QWidget* parent) : QWidget(parent) {}

void Panel::SetBorderSides(bool on)
{
    borderSides_ = on;
    update();
}

void Panel::SetColor(int stored)
{
    fill_ = BgrColor(stored);
    update();
}

void Panel::SetAlpha(int alpha)
{
    alpha_ = alpha;
    update();
}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (fill_) {
        QColor c = *fill_;
        if (alpha_ > 0)
            c.setAlpha(255 - alpha_);
        p.fillRect(rect(), c);
    }
    if (borderSides_) {
        p.setPen(QColor(255, 255, 255, 150));
        p.drawRect(rect().adjusted(1, 1, -1, -1));
        p.setPen(kBorderNormal);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

BorderPanel::BorderPanel(QWidget* parent) : Panel(parent)
{
    fill_ = QColor(Qt::white);
    borderSides_ = false;
    // The panel's border is the focus frame of the control it holds.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (isAncestorOf(old) || isAncestorOf(now))
            update();
    });
}

bool BorderPanel::HoldsFocus() const
{
    QWidget* focused = QApplication::focusWidget();
    return focused && isAncestorOf(focused);
}

void BorderPanel::paintEvent(QPaintEvent* event)
{
    Panel::paintEvent(event);
    QPainter p(this);
    const bool focused = HoldsFocus();
    const QColor edge = hot_ || focused ? kBorderHot : kBorderNormal;
    p.setPen(edge);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(focused ? edge : edge.lighter(125));
    p.drawRect(rect().adjusted(1, 1, -2, -2));
}

void BorderPanel::enterEvent(QEnterEvent* event)
{
    hot_ = true;
    update();
    Panel::enterEvent(event);
}

void BorderPanel::leaveEvent(QEvent* event)
{
    hot_ = false;
    update();
    Panel::leaveEvent(event);
}

} // namespace quarnel::skin
