#include "skin/frame.h"

#include "skin/skin_util.h"

#include <QChildEvent>
#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <algorithm>

namespace quarnel::skin {
namespace {

QColor Mix(const QColor& a, const QColor& b, double share)
{
    return QColor::fromRgbF(a.redF() * share + b.redF() * (1 - share),
                            a.greenF() * share + b.greenF() * (1 - share),
                            a.blueF() * share + b.blueF() * (1 - share));
}

enum class Glyph { Minimize, Maximize, Restore, Close };

// A strip of three pictures (normal, hot, pressed) for one title-bar button.
QPixmap GlyphStrip(Glyph glyph)
{
    const int w = TitleButtons::kButtonWidth;
    const int h = TitleButtons::kButtonHeight;
    QPixmap strip(3 * w, h);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    for (int state = 0; state < 3; ++state) {
        const QRect cell(state * w, 0, w, h);
        if (state > 0) {
            QColor back = glyph == Glyph::Close ? QColor(0xE8, 0x11, 0x23) : QColor(255, 255, 255, 70);
            if (state == 2)
                back = glyph == Glyph::Close ? QColor(0xB0, 0x0C, 0x1A) : QColor(0, 0, 0, 60);
            p.fillRect(cell, back);
        }
        p.setPen(QPen(Qt::white, 1.4));
        p.setBrush(Qt::NoBrush);
        const QPointF c = QRectF(cell).center();
        switch (glyph) {
        case Glyph::Minimize:
            p.drawLine(QPointF(c.x() - 5, c.y() + 3), QPointF(c.x() + 5, c.y() + 3));
            break;
        case Glyph::Maximize:
            p.drawRect(QRectF(c.x() - 5, c.y() - 5, 10, 9));
            break;
        case Glyph::Restore:
            p.drawRect(QRectF(c.x() - 5, c.y() - 2, 8, 7));
            p.drawPolyline(QPolygonF({QPointF(c.x() - 2, c.y() - 2), QPointF(c.x() - 2, c.y() - 5),
                                      QPointF(c.x() + 6, c.y() - 5), QPointF(c.x() + 6, c.y() + 2),
                                      QPointF(c.x() + 3, c.y() + 2)}));
            break;
        case Glyph::Close:
            p.drawLine(QPointF(c.x() - 5, c.y() - 5), QPointF(c.x() + 5, c.y() + 5));
            p.drawLine(QPointF(c.x() + 5, c.y() - 5), QPointF(c.x() - 5, c.y() + 5));
            break;
        }
    }
    return strip;
}

} // namespace

// One button of the title bar, drawn from its strip.
class GlyphButton : public QAbstractButton {
public:
    // Tab never lands here: the window's own keys close and minimise it.
    GlyphButton(QWidget* parent, Glyph glyph) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        SetGlyph(glyph);
    }

    void SetGlyph(Glyph glyph)
    {
        strip_ = GlyphStrip(glyph);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const int w = TitleButtons::kButtonWidth;
        const int state = isDown() ? 2 : underMouse() ? 1 : 0;
        QPainter p(this);
        p.drawPixmap(0, 0, strip_, state * w, 0, w, TitleButtons::kButtonHeight);
    }
    void enterEvent(QEnterEvent* event) override
    {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    QPixmap strip_;
};

TitleBar::TitleBar(Frame* form, QWidget* window) : QWidget(window), form_(form)
{
    setObjectName(QStringLiteral("titleBar"));
}

void TitleBar::paintEvent(QPaintEvent*)
{
    const Look look = form_->CurrentLook();
    const QColor title = BgrColor(look.titleColor);
    QPainter p(this);
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, Mix(Qt::white, title, 0.18));
    shade.setColorAt(1, title);
    p.fillRect(rect(), shade);
}

void TitleBar::resizeEvent(QResizeEvent* event)
{
    PlaceButtons();
    QWidget::resizeEvent(event);
}

void TitleBar::childEvent(QChildEvent* event)
{
    if (event->polished())
        PlaceButtons();
    QWidget::childEvent(event);
}

void TitleBar::PlaceButtons()
{
    for (auto* row : findChildren<TitleButtons*>(Qt::FindDirectChildrenOnly))
        row->move(width() - row->width() - 4, 0);
}

void TitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The window manager moves the window where it can; elsewhere (offscreen,
    // some compositors) we follow the pointer ourselves.
    QWindow* handle = window()->windowHandle();
    if (handle && handle->startSystemMove())
        return;
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void TitleBar::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        window()->move(event->globalPosition().toPoint() - dragOffset_);
}

void TitleBar::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && form_->Sizeable())
        window()->isMaximized() ? window()->showNormal() : window()->showMaximized();
}

TitleLabel::TitleLabel(Frame* form, int left, int top) : QLabel(form->Bar())
{
    move(left, top);
    setFont(DefaultFont());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TitleLabel::SetCaption(const QString& caption)
{
    setText(caption);
    adjustSize();
}

TitleButtons::TitleButtons(Frame* form, int buttons) : QWidget(form->Bar()), window_(form->Window())
{
    int x = 0;
    auto add = [&](Glyph glyph, const char* name) {
        auto* b = new GlyphButton(this, glyph);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 0, kButtonWidth, kButtonHeight);
        x += kButtonWidth;
        return b;
    };
    if (buttons & Minimize)
        connect(add(Glyph::Minimize, "MinimizeButton"), &QAbstractButton::clicked, this,
                [this] { window_->showMinimized(); });
    if (buttons & Maximize) {
        maximize_ = add(Glyph::Maximize, "MaximizeButton");
        connect(maximize_, &QAbstractButton::clicked, this,
                [this] { window_->isMaximized() ? window_->showNormal() : window_->showMaximized(); });
        window_->installEventFilter(this);
    }
    if (buttons & Close)
        connect(add(Glyph::Close, "CloseButton"), &QAbstractButton::clicked, this,
                [this] { window_->close(); });
    resize(x, kButtonHeight);
}

bool TitleButtons::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::WindowStateChange)
        UpdateMaximizeGlyph();
    return QWidget::eventFilter(watched, event);
}

void TitleButtons::UpdateMaximizeGlyph()
{
    if (maximize_)
        maximize_->SetGlyph(window_->isMaximized() ? Glyph::Restore : Glyph::Maximize);
}

SizeGrip::SizeGrip(QWidget* window, Qt::Edges edges) : QWidget(window), edges_(edges)
{
    setObjectName(QStringLiteral("sizeGrip"));
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical)
        setCursor(edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge)
                      ? Qt::SizeFDiagCursor
                      : Qt::SizeBDiagCursor);
    else
        setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
}

void SizeGrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // As with the title bar: the window manager where it can, else by hand.
    QWindow* handle = window()->windowHandle();
    if (handle && handle->startSystemResize(edges_))
        return;
    dragging_ = true;
    start_ = event->globalPosition().toPoint();
    startGeometry_ = window()->geometry();
}

void SizeGrip::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_ || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint moved = event->globalPosition().toPoint() - start_;
    const QSize least = window()->minimumSize();
    QRect g = startGeometry_;
    if (edges_ & Qt::LeftEdge)
        g.setLeft(std::min(g.left() + moved.x(), g.right() + 1 - least.width()));
    if (edges_ & Qt::RightEdge)
        g.setRight(std::max(g.right() + moved.x(), g.left() - 1 + least.width()));
    if (edges_ & Qt::TopEdge)
        g.setTop(std::min(g.top() + moved.y(), g.bottom() + 1 - least.height()));
    if (edges_ & Qt::BottomEdge)
        g.setBottom(std::max(g.bottom() + moved.y(), g.top() - 1 + least.height()));
    window()->setGeometry(g);
}

void SizeGrip::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
}

Frame::Frame(QWidget* window, QWidget* client)
    : QObject(window), window_(window), client_(client), titleBar_(new TitleBar(this, window))
{
    setObjectName(QStringLiteral("frame"));
    window_->setWindowFlag(Qt::FramelessWindowHint);
    client_->setParent(window_);
    client_->setAutoFillBackground(false);
    window_->installEventFilter(this);
    Layout();
}

void Frame::SetLook(const Look& look)
{
    look_ = look;
    Layout();
    window_->update();
    titleBar_->update();
}

void Frame::SetClientSize(int width, int height, bool sizeable)
{
    sizeable_ = sizeable;
    const int frame = look_.frameWidth;
    const QSize outer(width + 2 * frame, height + kTitleBarHeight + frame);
    if (sizeable) {
        window_->setMinimumSize(outer);
        window_->resize(outer);
        if (grips_.empty())
            for (Qt::Edges edges :
                 {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge),
                  Qt::Edges(Qt::BottomEdge), Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge,
                  Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge})
                grips_.push_back(new SizeGrip(window_, edges));
    } else {
        window_->setFixedSize(outer);
    }
    Layout();
}

void Frame::SetMinimumClientSize(int width, int height)
{
    const int frame = look_.frameWidth;
    window_->setMinimumSize(width + 2 * frame, height + kTitleBarHeight + frame);
}

void Frame::Layout()
{
    const int frame = look_.frameWidth;
    titleBar_->setGeometry(0, 0, window_->width(), kTitleBarHeight);
    client_->setGeometry(frame, kTitleBarHeight, window_->width() - 2 * frame,
                         window_->height() - kTitleBarHeight - frame);
    // The border's hit-test strips lie over everything; a maximised window
    // keeps its size.
    const int hit = std::max(1, look_.hitTestWidth);
    const int w = window_->width();
    const int h = window_->height();
    for (SizeGrip* grip : grips_) {
        const Qt::Edges e = grip->Edges();
        const int left = e & Qt::LeftEdge ? 0 : e & Qt::RightEdge ? w - hit : hit;
        const int top = e & Qt::TopEdge ? 0 : e & Qt::BottomEdge ? h - hit : hit;
        const int width = e & (Qt::LeftEdge | Qt::RightEdge) ? hit : w - 2 * hit;
        const int height = e & (Qt::TopEdge | Qt::BottomEdge) ? hit : h - 2 * hit;
        grip->setGeometry(left, top, width, height);
        grip->setVisible(!window_->isMaximized());
        grip->raise();
    }
}

bool Frame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        if (event->type() == QEvent::Resize)
            Layout();
        if (event->type() == QEvent::Paint) {
            PaintWindow();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void Frame::PaintWindow()
{
    const Look look = look_;
    const QColor title = BgrColor(look.titleColor);
    const QColor body = BgrColor(look.color);
    QPainter p(window_);
    p.fillRect(window_->rect(), body);
    if (look.gradientHeight > 0) {
        // The title colour fades into the body below the title bar.
        const int top = kTitleBarHeight;
        QLinearGradient fade(0, top, 0, top + look.gradientHeight);
        fade.setColorAt(0, Mix(title, body, 0.35));
        fade.setColorAt(1, body);
        p.fillRect(QRect(0, top, window_->width(), look.gradientHeight), fade);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(title);
    const int frame = look.frameWidth;
    const int w = window_->width();
    const int h = window_->height();
    p.drawRect(0, 0, frame, h);
    p.drawRect(w - frame, 0, frame, h);
    p.drawRect(0, h - frame, w, frame);
}

} // namespace quarnel::skin
