#pragma once
// The busy picture: a grey spinner of 12 frames, 32 x 32, 50 ms each,
// turning while the picture is visible.

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace quarnel::app {

class BusyImage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrames = 12;
    static constexpr int kFrameMs = 50;
    static constexpr int kSize = 32;

    explicit BusyImage(QWidget* parent);
    int CurrentFrame() const { return frame_; }
    bool Animating() const { return timer_.isActive(); }
    static QPixmap Frame(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::vector<QPixmap> frames_;
    QTimer timer_;
    int frame_ = 0;
};

} // namespace quarnel::app
