/*
 * Reads a Markdown file whole, lets QTextDocument parse it and prints the result through a
 * QPdfWriter set up for A4. The steps run straight from source to target, and a failed check ends
 * the run with 0 and a reason in the caller's error string. The constants hold the fonts,
 * resolution, margins and style it uses.
 */
#include "HelpDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

namespace {

// WenQuanYi Micro Hei carries the Chinese glyphs; the Latin text falls back the usual way.
const char* const HELP_FONT_FAMILIES[] = {"WenQuanYi Micro Hei", "Noto Sans CJK SC",
                                          "Liberation Sans", "DejaVu Sans"};
constexpr int HELP_FONT_POINTS = 10;
constexpr int HELP_RESOLUTION_DPI = 300;
constexpr double HELP_MARGIN_MM = 18.0;

const char* const HELP_STYLE =
    "h1 { color: #1f3a60; }"
    "h2 { color: #1f3a60; margin-top: 14px; }"
    "h3 { color: #33507a; }"
    "table { border-collapse: collapse; }"
    "th { background-color: #dde4ee; }"
    "td, th { padding: 3px; }"
    "pre, code { font-family: 'Liberation Mono', 'DejaVu Sans Mono', monospace; }";

}  // namespace

// The source is read and checked before the writer is created, so an unreadable or blank file
// leaves the target alone.
int RenderHelpDocument(const QString& source, const QString& target, QString& error) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot read %1: %2").arg(source, in.errorString());
        return 0;
    }
    const QString markdown = QString::fromUtf8(in.readAll());
    if (markdown.trimmed().isEmpty()) {
        error = QStringLiteral("%1 is empty").arg(source);
        return 0;
    }

    QPdfWriter writer(target);
    writer.setResolution(HELP_RESOLUTION_DPI);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(HELP_MARGIN_MM, HELP_MARGIN_MM, HELP_MARGIN_MM,
                                               HELP_MARGIN_MM),
                                     QPageLayout::Millimeter));
    writer.setCreator(QStringLiteral("mq5830-helpgen"));
    // completeBaseName() cuts just the last suffix: guide.en.pdf gives the title guide.en.
    writer.setTitle(QFileInfo(target).completeBaseName());

    QTextDocument doc;
    QFont font;
    QStringList families;
    for (const char* family : HELP_FONT_FAMILIES)
        families << QString::fromLatin1(family);
    font.setFamilies(families);
    // Points tie the size to the paper, not to the resolution: 10 points are 10/72 inch, about 42
    // dots at 300 dpi.
    font.setPointSize(HELP_FONT_POINTS);
    doc.setDefaultFont(font);
    doc.setDefaultStyleSheet(QString::fromLatin1(HELP_STYLE));
    doc.setMarkdown(markdown);
    // Text that passed the blank check can still parse to nothing, for instance a lone link
    // reference definition.
    if (doc.isEmpty()) {
        error = QStringLiteral("%1 holds no text").arg(source);
        return 0;
    }

    // print() lays the document out on the writer's pages and numbers them.
    doc.print(&writer);

    if (QFileInfo(target).size() <= 0) {
        error = QStringLiteral("cannot write %1").arg(target);
        return 0;
    }
    return 1;
}
