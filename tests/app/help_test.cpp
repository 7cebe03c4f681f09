// Finding the help document (start-up folder, then the installed one) and the desktop's
// opener, which is watched and never waited for: a stand-in xdg-open on PATH plays it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>
#include <string>

#include "PanelFixture.h"
#include "app/HelpDocument.h"

using ::testing::HasSubstr;

namespace {

void Touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

}  // namespace

TEST(HelpDocumentTest, StartFolderFirstThenTheInstalledFolder) {
    EnsureApplication();
    QTemporaryDir start, installed;
    ASSERT_TRUE(start.isValid() && installed.isValid());
    const std::string startPath = start.path().toStdString() + "/PX-HelpEN.pdf";
    const std::string installedPath = installed.path().toStdString() + "/PX-HelpEN.pdf";

    EXPECT_EQ(FindHelpDocument(startPath, installed.path().toStdString()), "");
    // A folder of the document's name is no document.
    ASSERT_TRUE(QDir(start.path()).mkdir("PX-HelpEN.pdf"));
    Touch(installed.path() + "/PX-HelpCHS.pdf");  // the other language's does not count
    EXPECT_EQ(FindHelpDocument(startPath, installed.path().toStdString()), "");
    Touch(installed.path() + "/PX-HelpEN.pdf");
    EXPECT_EQ(FindHelpDocument(startPath, installed.path().toStdString()), installedPath);
    EXPECT_EQ(FindHelpDocument(startPath, ""), "");
    ASSERT_TRUE(QDir(start.path()).rmdir("PX-HelpEN.pdf"));
    Touch(start.path() + "/PX-HelpEN.pdf");
    EXPECT_EQ(FindHelpDocument(startPath, installed.path().toStdString()), startPath);

    // Through the whole step: only the installed copy, opened from a start folder without one.
    QTemporaryDir elsewhere;
    std::string opened, said;
    OpenHelpDocument(0, elsewhere.path().toStdString() + "/PX-HelpCHS.pdf",
                     [&](const std::string& path) {
                         opened = path;
                         return true;
                     }, nullptr,
                     [&](const std::string& text) { said = text; }, installed.path().toStdString());
    EXPECT_EQ(opened, installed.path().toStdString() + "/PX-HelpCHS.pdf");
    EXPECT_EQ(said, "");
}

// The desktop's opener: an xdg-open that finds no program (status 3) brings the box once it
// has ended; one that opens the document brings none.
TEST(HelpDocumentTest, DesktopOpenerThatFindsNoProgramIsReportedWhenItEnds) {
    EnsureApplication();
    QTemporaryDir bin, docs;
    ASSERT_TRUE(bin.isValid() && docs.isValid());
    Touch(docs.path() + "/PX-HelpEN.pdf");
    const QByteArray previousPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit() + ":/usr/bin:/bin");

    for (int status : {3, 0}) {
        SCOPED_TRACE(status);
        QFile script(bin.path() + "/xdg-open");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/opened\"\nexit " + QByteArray::number(status) + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QObject owner;
        std::optional<std::string> said;
        OpenHelpDocument(1, docs.path().toStdString() + "/PX-HelpEN.pdf", {}, &owner,
                         [&](const std::string& text) { said = text; }, "");
        EXPECT_FALSE(said) << "said before the opener ended";
        auto* process = owner.findChild<QProcess*>();
        ASSERT_NE(process, nullptr);
        QEventLoop loop;
        QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();

        QFile record(bin.path() + "/opened");
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        EXPECT_EQ(record.readAll().trimmed().toStdString(), docs.path().toStdString() + "/PX-HelpEN.pdf");
        if (status != 0) {
            ASSERT_TRUE(said);
            EXPECT_THAT(*said, HasSubstr("No program on this computer opens the help file"));
        } else {
            EXPECT_FALSE(said);
        }
    }
    qputenv("PATH", previousPath);
}
