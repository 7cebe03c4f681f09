// The built program under a virtual display (Xvfb): it starts on the simulated switcher,
// shows its window and saves a picture of it; and without any display.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <sys/wait.h>

#include <cstdlib>
#include <set>
#include <string>

#ifndef MQ5830_PANEL_EXE
#error "MQ5830_PANEL_EXE must name the panel executable"
#endif
#ifndef MQ5830_WITH_XVFB
#error "MQ5830_WITH_XVFB must name the script that runs a command on a display of its own"
#endif

TEST(SmokeTest, PanelShowsItsWindowUnderXvfb) {
    // Xvfb is one of the packages make test installs (scripts/packages/gui.txt): without it
    // this test fails rather than passing unseen.
    ASSERT_EQ(std::system("command -v Xvfb >/dev/null 2>&1"), 0) << "Xvfb is not installed (scripts/install-deps.sh)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string shot = dir.path().toStdString() + "/panel.png";
    const std::string log = dir.path().toStdString() + "/panel.log";
    // The panel keeps its settings in a folder of the test's own, the loopback address kept
    // in it before it starts.
    ASSERT_EQ(std::system(("'" MQ5830_SEED_SETTINGS "' '" + dir.path().toStdString() + "'").c_str()), 0);
    const std::string command = "env -u QT_QPA_PLATFORM XDG_CONFIG_HOME=" + dir.path().toStdString() +
                                " '" MQ5830_WITH_XVFB "' " + MQ5830_PANEL_EXE +
                                " --simulate --screenshot " + shot + " >" + log + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    // The dialog is 367 x 242 dialog units, about 550 x 360 pixels with Arial 8.
    EXPECT_GT(image.width(), 450);
    EXPECT_GT(image.height(), 300);
    // A painted window, not a blank one: the switch face's black panel and many colours.
    std::set<QRgb> colours;
    int black = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QRgb pixel = image.pixel(x, y);
            colours.insert(pixel);
            if (qRed(pixel) < 20 && qGreen(pixel) < 20 && qBlue(pixel) < 20) ++black;
        }
    EXPECT_GT(colours.size(), 50u);
    EXPECT_GT(black, 1000);
}

// Without a display the panel says so in one line and ends with status 1, whether no
// display is named at all or the one named cannot be reached; never the toolkit's abort.
TEST(SmokeTest, WithoutADisplayOneLineAndStatusOne) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string err = dir.path().toStdString() + "/stderr.txt";
    const std::string base = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME=" +
                             dir.path().toStdString() + " ";
    for (const std::string& display : {std::string(), std::string("DISPLAY=:59999 ")}) {
        SCOPED_TRACE(display);
        const std::string command = base + display + MQ5830_PANEL_EXE + " 2>" + err;
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(WEXITSTATUS(status), 1) << command;
        QFile file(QString::fromStdString(err));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(),
                  "mq5830-panel: no display: set DISPLAY, or run it on a virtual one (xvfb-run mq5830-panel)\n");
    }
}
