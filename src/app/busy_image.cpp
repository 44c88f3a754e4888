#include "app/busy_image.h"

#include <QPainter>

#include <cmath>

namespace quarnel::app {

QPixmap BusyImage::Frame(int index)
{
    QPixmap frame(kSize, kSize);
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(kSize / 2.0, kSize / 2.0);
    for (int spoke = 0; spoke < kFrames; ++spoke) {
        // The lit spoke walks round; the ones behind it fade out.
        const int age = (index - spoke + kFrames) % kFrames;
        const int grey = 0x60 + age * 0x0C;
        p.setPen(QPen(QColor(grey, grey, grey, 255 - age * 16), 3, Qt::SolidLine, Qt::RoundCap));
        p.save();
        p.rotate(spoke * 360.0 / kFrames);
        p.drawLine(QPointF(0, -7), QPointF(0, -13.5));
        p.restore();
    }
    return frame;
}

BusyImage::BusyImage(QWidget* parent) : QWidget(parent)
{
    for (int i = 0; i < kFrames; ++i)
        frames_.push_back(Frame(i));
    timer_.setInterval(kFrameMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        frame_ = (frame_ + 1) % kFrames;
        update();
    });
}

void BusyImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, frames_[static_cast<size_t>(frame_)]);
}

void BusyImage::showEvent(QShowEvent* event)
{
    timer_.start();
    QWidget::showEvent(event);
}

void BusyImage::hideEvent(QHideEvent* event)
{
    timer_.stop();
    QWidget::hideEvent(event);
}

} // namespace quarnel::app
