// SPDX-License-Identifier: Apache-2.0
#pragma once
// Layouts are given in dialog units of the dialog font, the platform's default
// family at 8 points. The font's base units are its average character width
// (taken over the 52 letters of the alphabet and rounded to whole pixels) and
// its height; a dialog unit is a quarter of the base width across and an
// eighth of the base height down. Halves round up.

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRect>
#include <QSize>

#include <algorithm>

namespace kestrine {

// The point size the layouts were drawn for.
constexpr int kDialogFontPoints = 8;

// The font of the forms and dialogs.
inline QFont DialogFont() {
    QFont font = QGuiApplication::font();
    font.setPointSize(kDialogFontPoints);
    return font;
}

class DialogUnits {
public:
    constexpr DialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}

    // The base units of `font`.
    static DialogUnits ForFont(const QFont& font) {
        const QFontMetrics metrics(font);
        const int alphabet =
            metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        return DialogUnits(std::max(1, (alphabet / 26 + 1) / 2), std::max(1, metrics.height()));
    }

    constexpr int baseX() const { return m_baseX; }
    constexpr int baseY() const { return m_baseY; }

    constexpr int ToPixelsX(int dlu) const { return (dlu * m_baseX + 2) / 4; }
    constexpr int ToPixelsY(int dlu) const { return (dlu * m_baseY + 4) / 8; }
    // The fewest dialog units across that are at least `pixels` wide.
    constexpr int CoveringX(int pixels) const {
        int dlu = pixels * 4 / m_baseX;
        while (ToPixelsX(dlu) < pixels) ++dlu;
        while (dlu > 0 && ToPixelsX(dlu - 1) >= pixels) --dlu;
        return dlu;
    }

    QRect Rect(int x, int y, int width, int height) const {
        return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(width), ToPixelsY(height));
    }
    QSize Size(int width, int height) const { return QSize(ToPixelsX(width), ToPixelsY(height)); }

private:
    int m_baseX;
    int m_baseY;
};

}  // namespace kestrine
