#pragma once
// The skin resource: the settings a data module holds and skinned forms take
// their look from.

#include <QObject>

namespace quarnel::skin {

enum class TMlSkinStyle { ssColor, ssPicture };

// The look of a skinned form. Colours are stored numbers (see BgrColor).
struct TMlSkinFormSettings {
    int TitleHeight = 27;
    int TitlerColor = 16761926;
    int Color = 15920353;
    int FramWidth = 2;
    int HitTestWidth = 5;
    int GradientHeight = 0;
    TMlSkinStyle Style = TMlSkinStyle::ssColor;
    int DefaultSkinOrder = 0;
};

class TMlSkinRes : public QObject {
    Q_OBJECT
public:
    explicit TMlSkinRes(QObject* owner = nullptr);

    TMlSkinFormSettings Form;
    // Kept for the data module's settings; no skin file is read.
    bool UseSkinFile = false;
};

} // namespace quarnel::skin
