#pragma once
// The skinned form: a frameless window whose title bar, frame and body we
// draw ourselves, with a title label and title-bar buttons.

#include "skin/look.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace quarnel::skin {

class Frame;

// The title bar of a skinned form; dragging it moves the window.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(Frame* form, QWidget* window);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void PlaceButtons();

    Frame* form_;
    bool dragging_ = false;
    QPoint dragOffset_;
};

// The caption drawn on the title bar.
class TitleLabel : public QLabel {
    Q_OBJECT
public:
    // Placed at `left`, `top` on the title bar of `form`.
    TitleLabel(Frame* form, int left, int top);
    void SetCaption(const QString& caption);
    QString Caption() const { return text(); }
};

// The row of title-bar buttons at the right end of the title bar. Each button
// is drawn from a strip of three pictures: normal, hot, pressed.
class TitleButtons : public QWidget {
    Q_OBJECT
public:
    enum Button { Minimize = 1, Maximize = 2, Close = 4 };
    TitleButtons(Frame* form, int buttons);

    static constexpr int kButtonWidth = 30;
    static constexpr int kButtonHeight = 22;

private:
    void UpdateMaximizeGlyph();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QWidget> window_;
    class GlyphButton* maximize_ = nullptr;
};

// A strip along an edge or a corner of a sizeable skinned window, as wide as
// the look's hit-test width; dragging it resizes the window.
class SizeGrip : public QWidget {
    Q_OBJECT
public:
    SizeGrip(QWidget* window, Qt::Edges edges);
    Qt::Edges Edges() const { return edges_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Qt::Edges edges_;
    bool dragging_ = false;
    QPoint start_;
    QRect startGeometry_;
};

// Makes `window` frameless and draws its frame and body; `client` is laid
// below the title bar and holds the window's controls. Not a control itself.
class Frame : public QObject {
    Q_OBJECT
public:
    static constexpr int kTitleBarHeight = 27;

    Frame(QWidget* window, QWidget* client);

    void SetLook(const Look& look);
    const Look& CurrentLook() const { return look_; }

    QWidget* Window() const { return window_; }
    QWidget* Client() const { return client_; }
    TitleBar* Bar() const { return titleBar_; }

    // Sizes the window so that its client area is `width` x `height`.
    void SetClientSize(int width, int height, bool sizeable);
    bool Sizeable() const { return sizeable_; }
    // A sizeable window may shrink until its client area is this small.
    void SetMinimumClientSize(int width, int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Layout();
    void PaintWindow();

    QWidget* window_;
    QWidget* client_;
    TitleBar* titleBar_;
    std::vector<SizeGrip*> grips_;
    Look look_;
    bool sizeable_ = false;
};

} // namespace quarnel::skin
