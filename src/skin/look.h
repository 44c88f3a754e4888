#pragma once
// The look of a skinned window's frame: title bar, frame and body colours.
// Colours are stored numbers (see BgrColor).

namespace quarnel::skin {

struct Look {
    int titleColor = 16761926;
    int color = 15920353;
    int frameWidth = 2;
    int hitTestWidth = 5;
    // How far down the body fades from the title colour; 0: no fade.
    int gradientHeight = 0;
};

} // namespace quarnel::skin
