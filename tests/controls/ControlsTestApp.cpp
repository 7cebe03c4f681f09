/*
 * Keeps one QApplication for the control tests and turns widgets into images whose pixels can be
 * compared by exact colour. Render fixes the image format, PixelAt converts a pixel, and the
 * counting and bounding helpers scan through PixelAt.
 */
#include "ControlsTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

QApplication& TestApp() {
    static QApplication* s_pApp = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv, so they are static and outlive this
        // call.
        static int s_nArgc = 1;
        static char s_szName[] = "controls_test";
        static char* s_argv[] = {s_szName, nullptr};
        return new QApplication(s_nArgc, s_argv);
    }();
    return *s_pApp;
}

QImage Render(QWidget& wnd) {
    return wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

COLORREF PixelAt(const QImage& image, int x, int y) {
    const QRgb rgb = image.pixel(x, y);
    return RGB(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

int CountColor(const QImage& image, const QRect& rc, COLORREF clr) {
    int nCount = 0;
    // Clipping keeps pixel() in range; a rectangle wholly outside becomes empty and counts 0.
    const QRect rcIn = rc.intersected(image.rect());
    for (int y = rcIn.top(); y <= rcIn.bottom(); ++y)
        for (int x = rcIn.left(); x <= rcIn.right(); ++x)
            nCount += PixelAt(image, x, y) == clr ? 1 : 0;
    return nCount;
}

QRect BoundsOfColor(const QImage& image, COLORREF clr) {
    QRect rcBounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (PixelAt(image, x, y) == clr) rcBounds |= QRect(x, y, 1, 1);
    return rcBounds;
}

namespace {
// Fixtures hold widgets as members, so the application must exist before any test is made.
class CQtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { TestApp(); }
};
// The initializer registers the environment before the tests run; googletest then owns and deletes
// it.
[[maybe_unused]] ::testing::Environment* const g_pQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new CQtEnvironment);
}  // namespace
