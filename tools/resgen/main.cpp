// Draws every image the panel is built with and writes them, with the resource list that
// compiles them in, to the folder given on the command line (the repository's res/).
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>
#include <vector>

#include "ButtonArt.h"
#include "CursorArt.h"
#include "EmblemArt.h"
#include "SwitchArt.h"

namespace {
constexpr int HELP_W = 79, HELP_H = 43;
constexpr int CONNECT_W = 100, CONNECT_H = 36;
// Caption sizes of the normal face; hover faces show them larger, pressed faces smaller.
constexpr int HELP_PX = 18, HELP_LARGE_PX = 21, HELP_SMALL_PX = 16;
constexpr int CONNECT_PX = 16, CONNECT_LARGE_PX = 19, CONNECT_SMALL_PX = 14;
constexpr int HAND_CURSOR_HOT_X = 5, HAND_CURSOR_HOT_Y = 0;  // the fingertip
constexpr int CONNECT_LATIN_PX = 12, CONNECT_LATIN_LARGE_PX = 14, CONNECT_LATIN_SMALL_PX = 11;

struct Entry {
    QString strAlias;  // path inside the compiled-in resources
    QString strFile;   // path below res/
    QImage image;
};

void AddBitmap(std::vector<Entry>& entries, unsigned int nId, const QImage& image) {
    const QString strName = QStringLiteral("%1.png").arg(nId);
    // Bitmaps are 24-bit: no alpha channel in the files.
    entries.push_back({QStringLiteral("bitmaps/") + strName, QStringLiteral("bitmaps/") + strName,
                       image.convertToFormat(QImage::Format_RGB888)});
}

std::vector<Entry> DrawAll() {
    std::vector<Entry> entries;
    const QString strHelpCn = QString::fromUtf8("帮助");
    const QString strHelpEn = QStringLiteral("Help");
    AddBitmap(entries, 2000, PaintButtonFace(HELP_W, HELP_H, GreyLook(), strHelpCn, HELP_PX));
    AddBitmap(entries, 2001,
              PaintButtonFace(HELP_W, HELP_H, OrangeLook(), strHelpCn, HELP_LARGE_PX));
    AddBitmap(entries, 2002,
              PaintButtonFace(HELP_W, HELP_H, OrangeLook(true), strHelpCn, HELP_SMALL_PX));
    AddBitmap(entries, 2003, PaintButtonFace(HELP_W, HELP_H, GreyLook(), strHelpEn, HELP_PX));
    AddBitmap(entries, 2004,
              PaintButtonFace(HELP_W, HELP_H, OrangeLook(), strHelpEn, HELP_LARGE_PX));
    AddBitmap(entries, 2005,
              PaintButtonFace(HELP_W, HELP_H, OrangeLook(true), strHelpEn, HELP_SMALL_PX));

    // Chinese set; its disabled face carries the English words.
    AddBitmap(entries, 2010,
              PaintButtonFace(CONNECT_W, CONNECT_H, DisabledLook(), QStringLiteral("NOT CONNECTED"),
                              CONNECT_LATIN_PX));
    AddBitmap(
        entries, 2011,
        PaintButtonFace(CONNECT_W, CONNECT_H, RedLook(), QString::fromUtf8("未连接"), CONNECT_PX));
    AddBitmap(entries, 2012,
              PaintButtonFace(CONNECT_W, CONNECT_H, GreenLook(true), QString::fromUtf8("连接"),
                              CONNECT_SMALL_PX));
    AddBitmap(entries, 2013,
              PaintButtonFace(CONNECT_W, CONNECT_H, GreenLook(), QString::fromUtf8("连接"),
                              CONNECT_LARGE_PX));
    AddBitmap(entries, 2014,
              PaintButtonFace(CONNECT_W, CONNECT_H, BrightGreenLook(), QString::fromUtf8("连接中"),
                              CONNECT_PX));
    AddBitmap(entries, 2015,
              PaintButtonFace(CONNECT_W, CONNECT_H, RedLook(true), QString::fromUtf8("断开"),
                              CONNECT_SMALL_PX));
    AddBitmap(entries, 2016,
              PaintButtonFace(CONNECT_W, CONNECT_H, RedLook(), QString::fromUtf8("断开"),
                              CONNECT_LARGE_PX));

    // English set; its disabled face carries the Chinese words.
    AddBitmap(entries, 2020,
              PaintButtonFace(CONNECT_W, CONNECT_H, DisabledLook(), QString::fromUtf8("未连接"),
                              CONNECT_PX));
    AddBitmap(entries, 2021,
              PaintButtonFace(CONNECT_W, CONNECT_H, RedLook(), QStringLiteral("NOT CONNECTED"),
                              CONNECT_LATIN_PX));
    AddBitmap(entries, 2022,
              PaintButtonFace(CONNECT_W, CONNECT_H, GreenLook(true), QStringLiteral("CONNECTION"),
                              CONNECT_LATIN_SMALL_PX));
    AddBitmap(entries, 2023,
              PaintButtonFace(CONNECT_W, CONNECT_H, GreenLook(), QStringLiteral("CONNECTION"),
                              CONNECT_LATIN_LARGE_PX));
    AddBitmap(entries, 2024,
              PaintButtonFace(CONNECT_W, CONNECT_H, BrightGreenLook(), QStringLiteral("CONNECTED"),
                              CONNECT_LATIN_PX));
    AddBitmap(entries, 2025,
              PaintButtonFace(CONNECT_W, CONNECT_H, RedLook(true), QStringLiteral("DISCONNECT"),
                              CONNECT_LATIN_SMALL_PX));
    AddBitmap(entries, 2026,
              PaintButtonFace(CONNECT_W, CONNECT_H, RedLook(), QStringLiteral("DISCONNECT"),
                              CONNECT_LATIN_LARGE_PX));
    // The disabled face the panel shows in English: English words, like the rest of the set.
    AddBitmap(entries, 2027,
              PaintButtonFace(CONNECT_W, CONNECT_H, DisabledLook(), QStringLiteral("NOT CONNECTED"),
                              CONNECT_LATIN_PX));

    AddBitmap(entries, 133, PaintSwitchFace('A', SwitchLettering::White));
    AddBitmap(entries, 134, PaintSwitchFace('A', SwitchLettering::LargeOrange));
    AddBitmap(entries, 135, PaintSwitchFace('A', SwitchLettering::SmallOrange));
    AddBitmap(entries, 136, PaintSwitchFace('B', SwitchLettering::White));
    AddBitmap(entries, 137, PaintSwitchFace('B', SwitchLettering::LargeOrange));
    AddBitmap(entries, 138, PaintSwitchFace('B', SwitchLettering::SmallOrange));

    AddBitmap(entries, 144, PaintLogo());

    entries.push_back(
        {QStringLiteral("cursors/145.png"), QStringLiteral("cursors/145.png"), PaintHandCursor()});
    for (int nSize : {16, 24, 32, 48, 64, 256}) {
        const QString strName = QStringLiteral("icons/128-%1.png").arg(nSize);
        entries.push_back(
            {strName, strName, PaintAppIcon(nSize).convertToFormat(QImage::Format_ARGB32)});
    }
    return entries;
}

// --- The Windows build's copies: 24-bit BMP bitmaps, the icon and the cursor as .ico and .cur
// files, which the Win32 resource script compiles in (res/win32/). ---
void PutU16(QByteArray& out, unsigned int v) {
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}
void PutU32(QByteArray& out, unsigned int v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// One icon or cursor image as a device-independent bitmap: a 32-bit colour part, bottom-up,
// then the 1-bit AND mask (set where the image is transparent).
QByteArray IconDib(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    QByteArray out;
    PutU32(out, 40);
    PutU32(out, static_cast<unsigned int>(w));
    PutU32(out, static_cast<unsigned int>(h * 2));
    PutU16(out, 1);
    PutU16(out, 32);
    for (int i = 0; i < 6; ++i) PutU32(out, 0);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const QRgb px = image.pixel(x, y);
            out.append(char(qBlue(px)));
            out.append(char(qGreen(px)));
            out.append(char(qRed(px)));
            out.append(char(qAlpha(px)));
        }
    const int maskStride = ((w + 31) / 32) * 4;
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < w; ++x)
            if (qAlpha(image.pixel(x, y)) == 0) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        out.append(row);
    }
    return out;
}

// An .ico (type 1) or .cur (type 2, with its hot spot) file of the given images; a 256-pixel
// image is kept as PNG, the others as bitmaps.
QByteArray IconFile(const std::vector<QImage>& images, int type, int hotX, int hotY) {
    std::vector<QByteArray> bodies;
    for (const QImage& image : images) {
        if (image.width() >= 256) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            bodies.push_back(png);
        } else {
            bodies.push_back(IconDib(image));
        }
    }
    QByteArray out;
    PutU16(out, 0);
    PutU16(out, static_cast<unsigned int>(type));
    PutU16(out, static_cast<unsigned int>(images.size()));
    unsigned int offset = 6 + 16 * static_cast<unsigned int>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int w = images[i].width(), h = images[i].height();
        out.append(char(w >= 256 ? 0 : w));
        out.append(char(h >= 256 ? 0 : h));
        out.append(char(0));
        out.append(char(0));
        PutU16(out, type == 2 ? static_cast<unsigned int>(hotX) : 1);
        PutU16(out, type == 2 ? static_cast<unsigned int>(hotY) : 32);
        PutU32(out, static_cast<unsigned int>(bodies[i].size()));
        PutU32(out, offset);
        offset += static_cast<unsigned int>(bodies[i].size());
    }
    for (const QByteArray& body : bodies) out.append(body);
    return out;
}

bool WriteFile(const QString& strPath, const QByteArray& data) {
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

bool WriteWin32(const QDir& dirOut, const std::vector<Entry>& entries) {
    const QString strDir = dirOut.filePath(QStringLiteral("win32"));
    if (!QDir().mkpath(strDir)) return false;
    std::vector<QImage> icons;
    for (const Entry& entry : entries) {
        const QString strBase = QFileInfo(entry.strFile).completeBaseName();
        if (entry.strFile.startsWith(QStringLiteral("bitmaps/"))) {
            if (!entry.image.save(strDir + QStringLiteral("/") + strBase + QStringLiteral(".bmp"),
                                  "BMP"))
                return false;
        } else if (entry.strFile.startsWith(QStringLiteral("cursors/"))) {
            if (!WriteFile(strDir + QStringLiteral("/") + strBase + QStringLiteral(".cur"),
                           IconFile({entry.image}, 2, HAND_CURSOR_HOT_X, HAND_CURSOR_HOT_Y)))
                return false;
        } else if (entry.strFile.startsWith(QStringLiteral("icons/"))) {
            icons.push_back(entry.image);
        }
    }
    return WriteFile(strDir + QStringLiteral("/128.ico"), IconFile(icons, 1, 0, 0));
}

bool WriteQrc(const QDir& dirOut, const std::vector<Entry>& entries) {
    QFile file(dirOut.filePath(QStringLiteral("mq5830res.qrc")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
    QTextStream out(&file);
    out << "<!DOCTYPE RCC>\n<!-- Written by mq5830_resgen (make images); do not edit. -->\n"
        << "<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const Entry& entry : entries)
        out << "    <file alias=\"" << entry.strAlias << "\">" << entry.strFile << "</file>\n";
    out << "</qresource>\n</RCC>\n";
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <res folder>\n", argv[0]);
        return 2;
    }
    const QDir dirOut(QString::fromLocal8Bit(argv[1]));
    const std::vector<Entry> entries = DrawAll();
    for (const Entry& entry : entries) {
        const QString strPath = dirOut.filePath(entry.strFile);
        if (!QDir().mkpath(QFileInfo(strPath).path()) || !entry.image.save(strPath, "PNG", 9)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
            return 1;
        }
    }
    if (!WriteWin32(dirOut, entries)) {
        std::fprintf(stderr, "cannot write the Windows copies in %s/win32\n", argv[1]);
        return 1;
    }
    if (!WriteQrc(dirOut, entries)) {
        std::fprintf(stderr, "cannot write the resource list in %s\n", argv[1]);
        return 1;
    }
    std::printf("%zu images written to %s\n", entries.size(), argv[1]);
    return 0;
}
