#pragma once
// Small helpers shared by the skinned controls: colours as the skin stores
// them, and fonts given by character height in pixels.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

namespace quarnel::skin {

// The skin stores a colour as one number with red in the lowest byte, then
// green, then blue (6854925 is #0D9968).
QColor BgrColor(int stored);

// A font of `pixelHeight` pixels. When `family` is not installed a CJK font
// stands in, so Chinese text renders on every desktop.
QFont SkinFont(const QString& family, int pixelHeight, bool bold = false, bool underline = false);

// The stand-in for the platform's default dialog font, "MS Sans Serif" 11.
QFont DefaultFont();

// The system colour of button faces.
QColor BtnFaceColor();

} // namespace quarnel::skin

class QAbstractButton;
class QKeyEvent;
class QPainter;
class QRect;
class QWidget;

namespace quarnel::skin {

// The control named `name` inside `root`, or null.
template <class Control>
Control* Child(const QObject* root, const char* name)
{
    return root->findChild<Control*>(QString::fromLatin1(name));
}

// Names a control and puts it at left, top, width x height in its parent.
void Place(QWidget* control, const char* name, int left, int top, int width, int height);

// The keyboard focus frame every control draws while it has focus: a dotted
// rectangle just inside `area`, in `color`.
void DrawFocusFrame(QPainter& painter, const QRect& area, const QColor& color);

// Enter and Return press a focused button as Space does. True when the key
// was taken.
bool PressOnEnter(QAbstractButton* button, QKeyEvent* event);

} // namespace quarnel::skin
