#pragma once
// The skinned form: a frameless window whose title bar, frame and body we
// draw ourselves, with a title label and title-bar buttons.

#include "skin/mlskin_res.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace quarnel::skin {

class TMlSkinForm;

// The title bar of a skinned form; dragging it moves the window.
class TMlSkinTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TMlSkinTitleBar(TMlSkinForm* form, QWidget* window);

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

    TMlSkinForm* form_;
    bool dragging_ = false;
    QPoint dragOffset_;
};

// The caption drawn on the title bar.
class TMlSkinNCLabel : public QLabel {
    Q_OBJECT
public:
    // Placed at `left`, `top` on the title bar of `form`.
    TMlSkinNCLabel(TMlSkinForm* form, int left, int top);
    void SetCaption(const QString& caption);
    QString Caption() const { return text(); }
};

// The row of title-bar buttons at the right end of the title bar. Each button
// is drawn from a strip of three pictures: normal, hot, pressed.
class TMlSkinSystemButton : public QWidget {
    Q_OBJECT
public:
    enum Button { Minimize = 1, Maximize = 2, Close = 4 };
    TMlSkinSystemButton(TMlSkinForm* form, int buttons);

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
class TMlSkinSizeGrip : public QWidget {
    Q_OBJECT
public:
    TMlSkinSizeGrip(QWidget* window, Qt::Edges edges);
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
class TMlSkinForm : public QObject {
    Q_OBJECT
public:
    static constexpr int kTitleBarHeight = 27;

    TMlSkinForm(QWidget* window, QWidget* client);

    // nullptr gives the pack's default form look.
    void SetSkinRes(TMlSkinRes* res);
    TMlSkinRes* SkinRes() const { return res_; }
    TMlSkinFormSettings Look() const;

    QWidget* Window() const { return window_; }
    QWidget* Client() const { return client_; }
    TMlSkinTitleBar* TitleBar() const { return titleBar_; }

    // Sizes the window so that its client area is `width` x `height`.
    void SetClientSize(int width, int height, bool sizeable);
    bool Sizeable() const { return sizeable_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Layout();
    void PaintWindow();

    QWidget* window_;
    QWidget* client_;
    TMlSkinTitleBar* titleBar_;
    std::vector<TMlSkinSizeGrip*> grips_;
    QPointer<TMlSkinRes> res_;
    bool sizeable_ = false;
};

} // namespace quarnel::skin
