#pragma once
// Layouts are given in dialog units of an 8-point dialog font, whose base
// units are 6 pixels across and 13 pixels down: a dialog unit is a quarter of
// the base width and an eighth of the base height. Halves round up, as the
// layouts were drawn to.

#include <QRect>
#include <QSize>

namespace kestrine {

constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

constexpr int DluToPixelsX(int dlu) { return (dlu * kBaseUnitX + 2) / 4; }
constexpr int DluToPixelsY(int dlu) { return (dlu * kBaseUnitY + 4) / 8; }

inline QRect DluRect(int x, int y, int width, int height)
{
    return QRect(DluToPixelsX(x), DluToPixelsY(y), DluToPixelsX(width), DluToPixelsY(height));
}

inline QSize DluSize(int width, int height) { return QSize(DluToPixelsX(width), DluToPixelsY(height)); }

// The point size the layouts were drawn for.
constexpr int kDialogFontPoints = 8;

}  // namespace kestrine
