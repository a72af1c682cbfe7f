// SPDX-License-Identifier: Apache-2.0
#pragma once
// An ordered list of small images that tables draw in their cells by index.
// The caller owns the list and keeps it alive while any table shows it.

#include <QIcon>
#include <QPixmap>
#include <QSize>

#include <vector>

class CImageList {
public:
    explicit CImageList(QSize imageSize = QSize(16, 16));

    // Appends an image; returns its index, or -1 for a null image.
    int Add(const QIcon& icon);
    int Add(const QPixmap& pixmap);

    int GetImageCount() const { return int(m_icons.size()); }
    QSize ImageSize() const { return m_size; }
    // The image at `index`; a null icon when there is none.
    QIcon Icon(int index) const;

private:
    QSize m_size;
    std::vector<QIcon> m_icons;
};
