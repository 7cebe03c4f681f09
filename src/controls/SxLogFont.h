#pragma once
// A font description record (height, weight, italic, face name and the rendering hints the
// caption fonts are made with), and the point-size font creation that reads it.
#include <QFont>
#include <cstdint>

constexpr int LF_FACESIZE = 32;
constexpr uint8_t OUT_STROKE_PRECIS = 3;
constexpr uint8_t CLIP_STROKE_PRECIS = 2;
constexpr uint8_t PROOF_QUALITY = 2;

struct CSxLogFont {
    // nHeight is in tenths of a point when the record goes to CreatePointFontIndirect.
    CSxLogFont(int nHeight, int nWeight, uint8_t byItalic, const char* pszFaceName);

    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char lfFaceName[LF_FACESIZE] = {};
};

// The screen's vertical resolution in dots per inch (96 when no screen is known).
int ScreenDpiY();
// A font from a record whose height is in tenths of a point, sized for the screen's resolution:
// 10-point Arial at 96 dots per inch is 13 pixels high.
QFont CreatePointFontIndirect(const CSxLogFont& logFont);
// The weight scale of the record (100..900) on Qt's.
QFont::Weight FontWeightFromLog(int nWeight);
