// SPDX-License-Identifier: Apache-2.0
// Draws the window's pictures: the program icon, the four loss discs and the
// five toolbar buttons. The PNG files in icons/ were made with this program;
// run it again (target kestrine_draw_icons) after changing a picture:
//   QT_QPA_PLATFORM=offscreen kestrine_draw_icons res/icons

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>

namespace {

// Toolbar pictures are pixel art: one character per pixel, '.' transparent.
QImage FromArt(std::initializer_list<const char*> rows, const std::map<char, QColor>& palette) {
    // The rows set the size: one pixel of height for each string, and the width is the length of
    // the first. The list must not be empty, because its first string is read without a check.
    const int height = int(rows.size());
    const int width = int(std::strlen(*rows.begin()));
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage's pixels are uninitialised, so the background has to be cleared before the art
    // sets only some of them.
    image.fill(Qt::transparent);
    int y = 0;
    for (const char* row : rows) {
        // A row shorter than the first ends at its terminator and leaves the rest transparent; a
        // longer one is cut at the width.
        for (int x = 0; x < width && row[x] != '\0'; ++x) {
            // A character without a palette entry is skipped, which is how '.' stays transparent,
            // and so would a mistyped character.
            const auto colour = palette.find(row[x]);
            if (colour != palette.end()) image.setPixelColor(x, y, colour->second);
        }
        ++y;
    }
    return image;
}

const std::map<char, QColor> kInk = {{'#', Qt::black}, {'Y', QColor(255, 255, 0)}};

// The buttons are drawn as pictures in text, kept as they look.
// clang-format off
QImage StartButton()
{
    // Sixteen columns by fifteen rows, like the other buttons. The triangle grows from one pixel
    // to six at the middle row and shrinks back, so it is symmetric about that row.
    return FromArt({"................", "................", ".....#..........",
                    ".....##.........", ".....###........", ".....####.......",
                    ".....#####......", ".....######.....", ".....#####......",
                    ".....####.......", ".....###........", ".....##.........",
                    ".....#..........", "................", "................"},
                   kInk);
}

QImage StopButton()
{
    return FromArt({"................", "................", "................",
                    "....########....", "....########....", "....########....",
                    "....########....", "....########....", "....########....",
                    "....########....", "....########....", "................",
                    "................", "................", "................"},
                   kInk);
}

QImage PauseButton()
{
    // Two bars three pixels wide and nine high, two columns apart, with three empty rows above and
    // below.
    return FromArt({"................", "................", "................",
                    "....###..###....", "....###..###....", "....###..###....",
                    "....###..###....", "....###..###....", "....###..###....",
                    "....###..###....", "....###..###....", "....###..###....",
                    "................", "................", "................"},
                   kInk);
}

QImage DumpButton()
{
    // 01010 above 10101 in a three-pixel zero and a one-pixel one.
    return FromArt({"................", "................",
                    ".###.#.###.#.###", ".#.#.#.#.#.#.#.#", ".#.#.#.#.#.#.#.#",
                    ".#.#.#.#.#.#.#.#", ".###.#.###.#.###", "................",
                    "..#.###.#.###.#.", "..#.#.#.#.#.#.#.", "..#.#.#.#.#.#.#.",
                    "..#.#.#.#.#.#.#.", "..#.###.#.###.#.", "................",
                    "................"},
                   kInk);
}

QImage AboutButton()
{
    // The one button that uses 'Y': yellow strokes inside a black outline, with the dots between
    // them left transparent.
    return FromArt({"................", ".....######.....", "....#YYYYYY#....",
                    "...#YY####YY#...", "...#YY#..#YY#...", "....##..#YY#....",
                    ".......#YY#.....", "......#YY#......", "......#YY#......",
                    "......####......", "................", "......####......",
                    "......#YY#......", "......#YY#......", "......####......"},
                   kInk);
}

// Drawn at twice the size the tables show, so that the rim stays round and
// whole once scaled down to 16 by 16.
// clang-format on

QImage LossDisc(const QColor& fill) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the ellipse's edge, so the rim reaches 1.2 pixels beyond it, from 1.8
    // to 30.2, and stays inside the 32-pixel image. At half size the rim is 1.2 pixels thick.
    painter.setPen(QPen(Qt::black, 2.4));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(3, 3, 26, 26));
    return image;
}

// The protocol's name above a magnifying glass.
QImage ProgramIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Every measure below is given on a 48 by 48 grid and scaled by this: at size 16 a unit is a
    // third of a pixel.
    const qreal unit = size / 48.0;

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // Pixel sizes are whole numbers, hence the rounding: 5, 10 and 15 for the sizes 16, 32 and 48.
    font.setPixelSize(qRound(15 * unit));
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 128));
    painter.drawText(QRectF(0, 0, size, 17 * unit), Qt::AlignCenter, QStringLiteral("RTCP"));

    const QPointF centre(19 * unit, 29 * unit);
    const qreal radius = 9 * unit;
    painter.setPen(QPen(QColor(96, 64, 32), 5 * unit, Qt::SolidLine, Qt::RoundCap));
    // The handle starts at 0.72 of the radius along both axes, about 1.02 radii from the centre
    // and so right at the rim. It is drawn before the lens so that the rim covers its round end.
    painter.drawLine(centre + QPointF(radius * 0.72, radius * 0.72), QPointF(42 * unit, 45 * unit));
    painter.setPen(QPen(QColor(64, 64, 64), 2.5 * unit));
    painter.setBrush(QColor(190, 225, 255, 220));
    painter.drawEllipse(centre, radius, radius);
    painter.setPen(QPen(QColor(255, 255, 255, 200), 1.5 * unit, Qt::SolidLine, Qt::RoundCap));
    // The highlight on the glass. Qt counts arc angles in sixteenths of a degree, anticlockwise
    // from three o'clock, so this runs from 100 to 170 degrees, across the upper left.
    painter.drawArc(QRectF(centre.x() - radius * 0.6, centre.y() - radius * 0.6, radius * 1.2, radius * 1.2), 100 * 16,
                    70 * 16);
    return image;
}

bool Save(const QImage& image, const QDir& dir, const char* name) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (image.save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Must exist before the program icon's text is drawn, since fonts need it. It also takes Qt's
    // own options out of argc and argv, so the count below sees only what remains.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // The chain stops at the first picture that cannot be written: the later ones are not
    // attempted, and those already saved stay.
    bool ok = Save(StartButton(), dir, "start.png") && Save(StopButton(), dir, "stop.png") &&
              Save(PauseButton(), dir, "pause.png") && Save(DumpButton(), dir, "packet-dump.png") &&
              Save(AboutButton(), dir, "about.png") && Save(LossDisc(QColor(128, 128, 128)), dir, "loss-grey.png") &&
              Save(LossDisc(QColor(0, 255, 0)), dir, "loss-green.png") &&
              Save(LossDisc(QColor(255, 255, 0)), dir, "loss-yellow.png") &&
              Save(LossDisc(QColor(255, 0, 0)), dir, "loss-red.png");
    // Writes kestrine-16.png, kestrine-32.png and kestrine-48.png, each drawn afresh at its size
    // rather than scaled. After any earlier failure nothing is drawn here.
    for (int size : {16, 32, 48})
        ok = ok && Save(ProgramIcon(size), dir, qPrintable(QStringLiteral("kestrine-%1.png").arg(size)));
    return ok ? 0 : 1;
}
