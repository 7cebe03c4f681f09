/*
 * Turns the command line and a locale name into a PanelOptions, and supplies the usage and version
 * texts. DesktopLocaleName provides the locale, ParsePanelOptions walks the words and then settles
 * the language, asking IsChineseLocale only when no language option was given. Problems are
 * collected as notes, so parsing runs to the last word and the caller decides where to print them.
 */
#include "app/PanelOptions.h"

#include <QLocale>

#include <cctype>
#include <cstdlib>

#include "app/AppTexts.h"

#ifndef MQ5830_VERSION
#error "MQ5830_VERSION must name the program's version"
#endif

// "zh_CN.UTF-8" is cut at index 2 and leaves "zh", which gives 1. Without a separator the whole
// name is compared, so "C", "zho" and an empty name fail the length test and give 0.
int IsChineseLocale(const std::string& strLocale) {
    // "zh", "zh_CN.UTF-8", "zh-TW", "zh_HK@variant": the language is what comes before the
    // territory, the encoding or the modifier.
    const std::string language = strLocale.substr(0, strLocale.find_first_of("_-.@"));
    if (language.size() != 2) return 0;
    // std::tolower is undefined for negative values other than EOF, and char may be signed, hence
    // the casts.
    return std::tolower(static_cast<unsigned char>(language[0])) == 'z' &&
           std::tolower(static_cast<unsigned char>(language[1])) == 'h';
}

std::string DesktopLocaleName() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as unset: with LC_ALL="" and LANG=zh_CN the
        // result is "zh_CN".
        if (value && *value) return value;
    }
    return QLocale::system().name().toStdString();
}

// Fields are not reset and notes are appended, so pass a fresh PanelOptions for each parse.
void ParsePanelOptions(const QStringList& arguments, const std::string& strLocale, PanelOptions& options) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Captures i by reference, so taking a value also moves the loop past it. As the last
        // word, an option leaves its target unchanged and adds a note. The next word is taken as
        // it stands, even if it begins with dashes.
        auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size()) {
                options.notes.push_back(arg.toStdString() + " needs a value; ignored");
                return;
            }
            out = arguments[++i].toStdString();
        };
        if (arg == QLatin1String("--english")) {
            options.nLanguageSource = LANGUAGE_ENGLISH;
        } else if (arg == QLatin1String("--chinese")) {
            options.nLanguageSource = LANGUAGE_CHINESE;
        } else if (arg == QLatin1String("--simulate")) {
            options.bSimulate = true;
        } else if (arg == QLatin1String("--screenshot")) {
            value(options.strScreenshot);
        } else if (arg == QLatin1String("--demo-shots")) {
            value(options.strDemoDir);
            // The pictures are of the simulated switcher.
            if (!options.strDemoDir.empty()) options.bSimulate = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.bHelp = true;
        } else if (arg == QLatin1String("--version")) {
            options.bVersion = true;
        } else {
            options.notes.push_back("unknown option ignored: " + arg.toStdString());
        }
    }
    // Decided after the loop, so the later of --english and --chinese wins. A language taken from
    // the locale is provisional: ResolveLanguage prefers a kept choice over it.
    switch (options.nLanguageSource) {
    case LANGUAGE_ENGLISH:
        options.bEnglish = true;
        break;
    case LANGUAGE_CHINESE:
        options.bEnglish = false;
        break;
    default:
        options.bEnglish = !IsChineseLocale(strLocale);
        break;
    }
}

// A single string literal: the pointer stays valid for the whole run and must not be freed.
const char* PanelUsage() {
    return "usage: mq5830-panel [--english | --chinese] [--simulate] [--screenshot FILE]\n"
           "                    [--demo-shots DIR] [--help] [--version]\n"
           "  --english          English texts and images\n"
           "  --chinese          Chinese texts and images\n"
           "                     (either is kept for the next start; without either, the\n"
           "                     kept choice, else the desktop's language: Chinese for a\n"
           "                     zh locale, English otherwise)\n"
           "  --simulate         run a simulated switcher inside the program: TCP on\n"
           "                     127.0.0.1 (shown in the IP box), a pseudo-terminal\n"
           "                     (listed and chosen in the port box), a virtual USB device\n"
           "  --screenshot FILE  save a picture of the window once shown, then quit\n"
           "  --demo-shots DIR   with the simulator: connect over each link and switch,\n"
           "                     saving a picture of each step into DIR, then quit\n"
           "  --help             this text\n"
           "  --version          the program's version\n"
           "Anything else on the command line is reported and ignored; a trailing\n"
           "/RegServer or /UnregServer (or -RegServer, -UnregServer) ends the program at once.\n";
}

std::string PanelVersion() {
    return std::string("mq5830-panel ") + MQ5830_VERSION + " (" + WINDOW_TITLE + ")";
}
