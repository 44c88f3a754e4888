#pragma once
// The promotional texts of the main window, kept in one place. The window
// shows the recommendation as the text before the tool's name, the name (a
// link to the address) and the text after it, each as wide as its text.

namespace quarnel::app {

// The recommended tool's name, and the address its label opens.
inline constexpr char kRecommendedTool[] = "PhotoRec";
inline constexpr char kRecommendedAddress[] = "https://www.cgsecurity.org/wiki/PhotoRec";

} // namespace quarnel::app
