#pragma once
// The skinned controls: colour buttons, the picture button, labels, radio
// boxes, the edit box and panels. Each draws itself; none follows the
// desktop's style.

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QRadioButton>
#include <QWidget>

#include <optional>

namespace quarnel::skin {

// A button that knows whether the pointer is over it, also after being
// disabled and enabled again under a still pointer. Tab reaches it, and
// Enter presses it as Space does.
class HotButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HotButton(QWidget* parent);
    // True while the pointer is over the button.
    bool Hot() const { return hot_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool hot_ = false;
};

// A flat button in one colour that turns to another under the pointer.
class ColorButton : public HotButton {
    Q_OBJECT
public:
    explicit ColorButton(QWidget* parent);

    int NormalColor() const { return normalColor_; }
    int HotColor() const { return hotColor_; }
    void SetNormalColor(int stored);
    void SetHotColor(int stored);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int normalColor_ = 6854925;
    int hotColor_ = 1344995;
};

// A button drawn from a strip of five pictures: normal, hot, pressed,
// disabled and focused.
class PictureButton : public HotButton {
    Q_OBJECT
public:
    enum Picture { Normal = 0, Hot = 1, Pressed = 2, Disabled = 3, Focused = 4 };
    explicit PictureButton(QWidget* parent);

    void SetHotFont(const QFont& font) { hotFont_ = font; }
    Picture CurrentPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap strip_;
    QFont hotFont_;
};

// A transparent text label that reports clicks. A link label also takes
// the keyboard focus, and Enter or Space clicks it.
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(QWidget* parent);
    void SetTextColor(const QColor& color);
    void SetLink(bool link);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// A radio box drawn from a strip of four pictures: off, off hot, on, on hot.
class RadioBox : public QRadioButton {
    Q_OBJECT
public:
    explicit RadioBox(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QPixmap strip_;
};

// A check box drawn like the radio box, with a square mark.
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

// A flat percentage bar with its text centred on it: the format's %p is the
// percentage; with no maximum only the text shows.
class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The edit box: a border that lights up under the pointer or with focus.
class Edit : public QLineEdit {
    Q_OBJECT
public:
    explicit Edit(QWidget* parent);
    // Inner spacing between the border and the text.
    void SetSpacing(int left, int top, int right, int bottom);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A panel, optionally filled and outlined. Alpha 0 means an opaque fill.
class Panel : public QWidget {
    Q_OBJECT
public:
    explicit Panel(QWidget* parent);
    void SetBorderSides(bool on);
    void SetColor(int stored);
    void SetAlpha(int alpha);

protected:
    void paintEvent(QPaintEvent* event) override;
    std::optional<QColor> fill_;
    bool borderSides_ = true;
    int alpha_ = 0;
};

// A panel with a two-pixel border that lights up under the pointer.
class BorderPanel : public Panel {
    Q_OBJECT
public:
    explicit BorderPanel(QWidget* parent);
    // True while a control inside the panel has the keyboard focus.
    bool HoldsFocus() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hot_ = false;
};

} // namespace quarnel::skin
