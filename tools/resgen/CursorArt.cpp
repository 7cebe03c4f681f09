/*
 * Turns a character map of a pointing hand into a 32 x 32 cursor image with a transparent
 * surround, one pixel per character.
 */
#include "CursorArt.h"

#include <array>

namespace {
// '#' outline, '.' the hand, ' ' see-through. The index fingertip is column 5 of row 0.
constexpr std::array<const char*, 23> HAND_ROWS = {
    "     ##           ", "    #..#          ", "    #..#          ", "    #..#          ",
    "    #..#          ", "    #..###        ", "    #..#..###     ", "    #..#..#..###  ",
    "    #..#..#..#..# ", " ## #..#..#..#..# ", "#..##..#..#..#..# ", "#...#...........# ",
    " #..#...........# ", " #..............# ", "  #.............# ", "  #.............# ",
    "   #...........#  ", "   #...........#  ", "    #.........#   ", "    #.........#   ",
    "     #.......#    ", "     #.......#    ", "     #########    ",
};
}  // namespace

QImage PaintHandCursor() {
    QImage image(32, 32, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, and the loop below writes nothing for a space or
    // outside the map, so the transparency comes from here.
    image.fill(Qt::transparent);
    for (int y = 0; y < static_cast<int>(HAND_ROWS.size()); ++y) {
        const char* pszRow = HAND_ROWS[static_cast<size_t>(y)];
        // The rows are 18 characters wide, so the terminator ends the loop; the bound of 32 keeps
        // a longer row inside the image.
        for (int x = 0; pszRow[x] != '\0' && x < 32; ++x) {
            if (pszRow[x] == '#')
                image.setPixel(x, y, qRgba(0, 0, 0, 255));
            else if (pszRow[x] == '.')
                image.setPixel(x, y, qRgba(255, 255, 255, 255));
        }
    }
    return image;
}
