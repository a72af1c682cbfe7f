// SPDX-License-Identifier: Apache-2.0
#include "dump/ui/dump_font.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include <array>
#include <cstdint>
#include <string>

#include "dump/dump_formatter.h"

namespace kestrine {

namespace {

// Picks the dump window's font by measuring it. DumpFont takes the first candidate for which
// HasOneAdvance finds one width across the characters that DumpCharacters lists.
QFont AtSize(QFont font, int points) {
    font.setPointSize(points);
    return font;
}

// A family that is not installed is replaced by Qt with another font; the hint steers that choice,
// and the result is measured like the rest.
QFont Family(const QString& family, int points) {
    QFont font(family, points);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

}  // namespace

QString DumpCharacters() {
    // Asked of the formatter itself, so that the set cannot drift from it.
    std::array<uint8_t, 256> bytes;
    // One block with each byte value once brings out all the column characters and hex digits.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    std::string block;
    FormatDumpBlock(bytes, block);
    QString characters;
    for (const char c : block) {
        const QChar ch = QLatin1Char(c);
        // isPrint keeps the space but leaves out CR, LF and the tab, which have no advance to
        // compare.
        if (ch.isPrint() && !characters.contains(ch)) characters += ch;
    }
    return characters;
}

bool HasOneAdvance(const QFont& font, const QString& characters) {
    const QFontMetricsF metrics(font);
    for (const QChar c : characters)
        if (metrics.horizontalAdvance(c) != metrics.horizontalAdvance(characters.front())) return false;
    // An empty set proves nothing about a font, so it counts as a failure.
    return !characters.isEmpty();
}

QFont DumpFont(int points) {
    const QString characters = DumpCharacters();
    const QFont system = AtSize(QFontDatabase::systemFont(QFontDatabase::FixedFont), points);
    if (HasOneAdvance(system, characters)) return system;
    for (const char* family :
         {"monospace", "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Courier New", "Courier"}) {
        const QFont font = Family(QString::fromLatin1(family), points);
        if (HasOneAdvance(font, characters)) return font;
    }
    for (const QString& family : QFontDatabase::families()) {
        const QFont font = Family(family, points);
        if (HasOneAdvance(font, characters)) return font;
    }
    return system;
}

}  // namespace kestrine
