/*
 * Finds the help PDF on disk and hands it to a program that can show it. OpenHelpDocument runs the
 * sequence: it looks for the file, then calls either the caller's opener or the desktop's, and
 * passes any failure text to the complaint callback. With xdg-open the result comes later through
 * process signals, so that callback can run after OpenHelpDocument has returned.
 */
#include "app/HelpDocument.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "app/AppTexts.h"

const char* HelpFileName(int english) { return english ? "PX-HelpEN.pdf" : "PX-HelpCHS.pdf"; }

std::string InstalledDataDir() {
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (exeDir.isEmpty()) return {};
    // The ".." is resolved in the text of the path: a program in /opt/x/bin gives
    // /opt/x/share/mq5830.
    return QDir::cleanPath(exeDir + QStringLiteral("/../share/mq5830")).toStdString();
}

namespace {
bool IsFile(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    return info.exists() && info.isFile();
}
}  // namespace

std::string FindHelpDocument(const std::string& startPath, const std::string& installedDir) {
    if (IsFile(startPath)) return startPath;
    if (installedDir.empty()) return {};
    // Only the file name is carried over, so the installed copy is found in the same language as
    // the start-up one.
    const std::string name = QFileInfo(QString::fromStdString(startPath)).fileName().toStdString();
    const std::string installed = installedDir + "/" + name;
    return IsFile(installed) ? installed : std::string();
}

std::string HelpNoViewerText(const std::string& path, int english) {
    return english ? "No program on this computer opens the help file " + path +
                         ". Install a PDF viewer."
                   : "这台电脑上没有能打开帮助文件的程序：" + path + "。请安装PDF阅读器。";
}

int OpenWithDesktop(const std::string& path, QObject* owner, std::function<void()> onNoViewer) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // No freedesktop opener (another platform): the platform's own way, which says at
        // once whether anything took the document.
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))) ? 1 : 0;
    }
    // xdg-open ends with a non-zero status when no program takes the document; it is
    // watched, never waited for.
    auto* process = new QProcess(owner);
    // Covers an opener that did start: a crash or a non-zero status counts as no viewer. The
    // process object must outlive this function, so it deletes itself here.
    QObject::connect(process, &QProcess::finished, process,
                     [process, onNoViewer](int exitCode, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || exitCode != 0) onNoViewer();
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, onNoViewer](QProcess::ProcessError error) {
                         // A process that failed to start never emits finished, so it is reported
                         // and deleted here. A crash emits both signals and is left to finished,
                         // which keeps the complaint to one.
                         if (error != QProcess::FailedToStart) return;
                         onNoViewer();
                         process->deleteLater();
                     });
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(opener, {QString::fromStdString(path)});
    // Returned even if the start failed, because errorOccurred reports that case; a 0 would make
    // the caller complain a second time.
    return 1;
}

void OpenHelpDocument(int english, const std::string& startPath, const HelpOpenerFn& opener,
                      QObject* owner, HelpComplaintFn complain, const std::string& installedDir) {
    const std::string path = FindHelpDocument(startPath, installedDir);
    if (path.empty()) {
        complain(HelpMissingText(english));
        return;
    }
    // Captures copies, as the desktop's opener may call it once this function's arguments are
    // gone.
    const auto noViewer = [complain, path, english] { complain(HelpNoViewerText(path, english)); };
    const bool started = opener ? opener(path) : OpenWithDesktop(path, owner, noViewer) != 0;
    if (!started) noViewer();
}
