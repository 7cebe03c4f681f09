// Finding and opening the help document in the panel's language: the copy in the folder
// that was current at start-up first, then the installed one (PREFIX/share/mq5830). What
// goes wrong is told in the chosen language: no document, or no program that opens it.
#pragma once

#include <functional>
#include <string>

class QObject;

// "PX-HelpEN.pdf" with the English texts, "PX-HelpCHS.pdf" with the Chinese ones.
const char* HelpFileName(int english);
// The installed data folder beside the program: <folder of the executable>/../share/mq5830,
// whatever prefix the program was installed under.
std::string InstalledDataDir();
// The document to open: `startPath` when that file exists, else the file of the same name
// in `installedDir`; empty when neither exists.
std::string FindHelpDocument(const std::string& startPath, const std::string& installedDir);

// The boxes' texts: the document is nowhere ("Not Find Help File"), or nothing opens it.
std::string HelpNoViewerText(const std::string& path, int english);

// Opens `path` with the desktop's file opener (xdg-open, run without a shell), owned by
// `owner`. 0 when no opener can be started; an opener that starts and then finds no program
// for the document calls `onNoViewer` later, on the owner's thread.
int OpenWithDesktop(const std::string& path, QObject* owner, std::function<void()> onNoViewer);

using HelpOpenerFn = std::function<bool(const std::string& path)>;
using HelpComplaintFn = std::function<void(const std::string& text)>;
// Finds the document for `startPath` (the start-up folder's copy in the chosen language) and
// opens it with `opener`, or with the desktop's opener when `opener` is empty. `complain`
// gets the text of the box to show: at once when the document is missing or the opener
// fails, or later when the desktop's opener finds no program for it.
void OpenHelpDocument(int english, const std::string& startPath, const HelpOpenerFn& opener,
                      QObject* owner, HelpComplaintFn complain,
                      const std::string& installedDir = InstalledDataDir());
