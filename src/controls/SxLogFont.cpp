/*
 * Fills a font record and turns it into a Qt font whose pixel size follows the screen's
 * resolution. The precision and quality hints are stored in the record, but the conversion does
 * not read them.
 */
#include "SxLogFont.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cassert>
#include <cstring>

CSxLogFont::CSxLogFont(int nHeight, int nWeight, uint8_t byItalic, const char* pszFaceName)
    : lfHeight(nHeight),
      lfWeight(nWeight),
      lfItalic(byItalic),
      lfOutPrecision(OUT_STROKE_PRECIS),
      lfClipPrecision(CLIP_STROKE_PRECIS),
      lfQuality(PROOF_QUALITY) {
    const char* pszFace = pszFaceName ? pszFaceName : "";
    // The terminator takes one of the 32 places, so 31 characters fit; a null name counts as an
    // empty one.
    assert(std::strlen(pszFace) < static_cast<size_t>(LF_FACESIZE));
    // An over-long name is cut rather than run past the record.
    const size_t nLength = std::min(std::strlen(pszFace), static_cast<size_t>(LF_FACESIZE - 1));
    std::memcpy(lfFaceName, pszFace, nLength);
    lfFaceName[nLength] = '\0';
}

int ScreenDpiY() {
    // Without a GUI application there is no screen to ask, so the cast is tested first.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (const QScreen* pScreen = QGuiApplication::primaryScreen()) {
            const int nDpi = qRound(pScreen->logicalDotsPerInchY());
            if (nDpi > 0) return nDpi;
        }
    }
    return 96;
}

QFont::Weight FontWeightFromLog(int nWeight) {
    // Zero or less means no preference; the limits below lie halfway between the named weights, so
    // 549 is Medium and 550 DemiBold.
    if (nWeight <= 0) return QFont::Normal;
    if (nWeight < 150) return QFont::Thin;
    if (nWeight < 250) return QFont::ExtraLight;
    if (nWeight < 350) return QFont::Light;
    if (nWeight < 450) return QFont::Normal;
    if (nWeight < 550) return QFont::Medium;
    if (nWeight < 650) return QFont::DemiBold;
    if (nWeight < 750) return QFont::Bold;
    if (nWeight < 850) return QFont::ExtraBold;
    return QFont::Black;
}

QFont CreatePointFontIndirect(const CSxLogFont& logFont) {
    QFont font(QString::fromLatin1(logFont.lfFaceName));
    // Tenths of a point to pixels of character height, rounded as the platform's MulDiv does.
    const int nTenths = logFont.lfHeight < 0 ? -logFont.lfHeight : logFont.lfHeight;
    // 720 is 72 points per inch times ten, and 360 rounds: 100 tenths at 120 dots per inch give
    // 12360 / 720 = 17.
    const int nPixels = (nTenths * ScreenDpiY() + 360) / 720;
    font.setPixelSize(nPixels > 0 ? nPixels : 1);
    font.setWeight(FontWeightFromLog(logFont.lfWeight));
    font.setItalic(logFont.lfItalic != 0);
    font.setUnderline(logFont.lfUnderline != 0);
    font.setStrikeOut(logFont.lfStrikeOut != 0);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
