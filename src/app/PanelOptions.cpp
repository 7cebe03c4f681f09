#include "app/PanelOptions.h"

int ParsePanelOptions(const QStringList& arguments, PanelOptions& options, std::string& error) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size()) {
                error = arg.toStdString() + " needs a value";
                return false;
            }
            out = arguments[++i].toStdString();
            return true;
        };
        if (arg == QLatin1String("--english")) {
            options.bEnglish = true;
        } else if (arg == QLatin1String("--simulate")) {
            options.bSimulate = true;
        } else if (arg == QLatin1String("--screenshot")) {
            if (!value(options.strScreenshot)) return 0;
        } else if (arg == QLatin1String("--demo-shots")) {
            if (!value(options.strDemoDir)) return 0;
            options.bSimulate = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.bHelp = true;
        } else {
            error = "unknown option: " + arg.toStdString();
            return 0;
        }
    }
    return 1;
}

const char* PanelUsage() {
    return "usage: mq5830-panel [--english] [--simulate] [--screenshot FILE] [--demo-shots DIR]\n"
           "  --english          English texts and images (Chinese by default)\n"
           "  --simulate         run a simulated switcher inside the program: TCP on\n"
           "                     127.0.0.1 (shown in the IP box), a pseudo-terminal\n"
           "                     (listed and chosen in the port box), a virtual USB device\n"
           "  --screenshot FILE  save a picture of the window once shown, then quit\n"
           "  --demo-shots DIR   with the simulator: connect over each link and switch,\n"
           "                     saving a picture of each step into DIR, then quit\n";
}
