#pragma once
// The log memo and the skinned scroll bars that stand beside it.

#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

namespace quarnel::skin {

// A thin scroll bar drawn by us. Linked to another control's own bar, it
// shows and drives that bar's range and position.
class ScrollBar : public QWidget {
    Q_OBJECT
public:
    ScrollBar(QWidget* parent, Qt::Orientation orientation);
    void LinkTo(QScrollBar* bar);

    int Minimum() const { return bar_ ? bar_->minimum() : 0; }
    int Maximum() const { return bar_ ? bar_->maximum() : 0; }
    int Value() const { return bar_ ? bar_->value() : 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void Sync();
    QRect Thumb() const;
    int Along(const QPoint& p) const;
    int Length() const;

    Qt::Orientation orientation_;
    QPointer<QScrollBar> bar_;
    int dragStart_ = -1;
    int dragValue_ = 0;
};

// A read-only log: one line per paragraph, long lines wrap, the newest line
// kept in view. Its own scroll bars stay hidden in favour of linked skinned ones.
class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogView(QWidget* parent);

    void AddLine(const QString& line);
    // Draws the newest line in `color`, so that it stands out.
    void MarkLastLine(const QColor& color);
    QStringList Lines() const;

private:
    // A document holding one empty line looks like an empty one; this tells
    // them apart. Cleared whenever the text becomes empty.
    bool holdsLines_ = false;
};

} // namespace quarnel::skin
