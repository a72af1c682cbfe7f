#pragma once
// Where the main window goes: centred on a screen larger than the window,
// against the top-left corner of a smaller one.

namespace kestrine {

constexpr int kFrameWidth = 800;
constexpr int kFrameHeight = 700;

constexpr int CentredOrigin(int screenExtent, int windowExtent)
{
    return screenExtent > windowExtent ? (screenExtent - windowExtent) / 2 : 0;
}

// How much smaller a window gets so that its content area just fits the
// content: the surplus, never a negative amount (a window is never grown).
constexpr int ShrinkToFit(int available, int needed) { return available > needed ? available - needed : 0; }

}  // namespace kestrine
