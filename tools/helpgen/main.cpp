// mq5830-helpgen SOURCE.md TARGET.pdf | --icon TARGET.png
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

#include "HelpDocument.h"
#include "IconPainter.h"

namespace {

// Exit code 2 marks a wrong command line, while a failed rendering exits with 1.
int Usage() {
    std::fprintf(stderr,
                 "usage: mq5830-helpgen SOURCE.md TARGET.pdf\n"
                 "       mq5830-helpgen --icon TARGET.png\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Must exist before either renderer runs, as Qt's font handling needs the application object.
    QGuiApplication app(argc, argv);
    // Drops the program name; options Qt itself understands, such as -platform, are already
    // removed and don't count towards the two.
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2)
        return Usage();

    if (args[0] == QLatin1String("--icon")) {
        if (!RenderPanelIcon(args[1])) {
            std::fprintf(stderr, "mq5830-helpgen: cannot write %s\n", qPrintable(args[1]));
            return 1;
        }
        return 0;
    }

    QString error;
    if (!RenderHelpDocument(args[0], args[1], error)) {
        std::fprintf(stderr, "mq5830-helpgen: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
