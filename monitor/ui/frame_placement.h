// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where the main window goes and how large it is: first 800 by 700 pixels,
// then just large enough for the form, and centred on a screen larger than the
// window, against the top-left corner of a smaller one.

#include <QSize>

#include <algorithm>

namespace kestrine {

constexpr int kFrameWidth = 800;
constexpr int kFrameHeight = 700;

constexpr int CentredOrigin(int screenExtent, int windowExtent) {
    return screenExtent > windowExtent ? (screenExtent - windowExtent) / 2 : 0;
}

// The size of a window whose content area just holds `content`, given what
// the window puts around its content area (`chrome`), but never beyond
// `limit`. Content cut short in one dimension gets a scroll bar `scrollBar`
// pixels thick, which takes its room from the other dimension.
inline QSize FitFrame(QSize chrome, QSize content, QSize limit, int scrollBar) {
    int width = chrome.width() + content.width();
    int height = chrome.height() + content.height();
    bool barBelow = false;
    bool barBeside = false;
    // A bar added for one dimension can push the other past its limit.
    for (int pass = 0; pass < 2; ++pass) {
        if (!barBelow && width > limit.width()) {
            barBelow = true;
            height += scrollBar;
        }
        if (!barBeside && height > limit.height()) {
            barBeside = true;
            width += scrollBar;
        }
    }
    return QSize(std::min(width, limit.width()), std::min(height, limit.height()));
}

}  // namespace kestrine
