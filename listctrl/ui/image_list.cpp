// SPDX-License-Identifier: Apache-2.0
#include "listctrl/ui/image_list.h"

// Holds an append-only list of icons whose positions serve as indexes, so an index returned by Add
// keeps naming the same image afterwards.
CImageList::CImageList(QSize imageSize) : m_size(imageSize) {}

int CImageList::Add(const QIcon& icon) {
    if (icon.isNull()) return -1;
    m_icons.push_back(icon);
    return int(m_icons.size()) - 1;
}

int CImageList::Add(const QPixmap& pixmap) {
    if (pixmap.isNull()) return -1;
    return Add(QIcon(pixmap));
}

QIcon CImageList::Icon(int index) const {
    if (index < 0 || index >= GetImageCount()) return QIcon();
    return m_icons[size_t(index)];
}
