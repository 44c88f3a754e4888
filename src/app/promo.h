#pragma once
// The promotional texts of the main window, kept in one place.

namespace quarnel::app {

// The recommendation line. The tool's name label lies over the 39 blanks
// between the quotation marks, 81 pixels from the line's left end.
inline constexpr char kRecommendationLine[] =
    "推荐工具：“                                       ”免费开源，能找回误删的照片和文件。联系方式见 README";

// The recommended tool's name, and the address its label opens.
inline constexpr char kRecommendedTool[] = "PhotoRec";
inline constexpr char kRecommendedAddress[] = "https://www.cgsecurity.org/wiki/PhotoRec";

} // namespace quarnel::app
