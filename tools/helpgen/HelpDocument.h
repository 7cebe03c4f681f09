// One help document: a Markdown text source rendered to a paginated PDF.
#pragma once

#include <QString>

// Renders the Markdown file `source` to the PDF file `target` (A4, with page numbers).
// Returns 1 on success, 0 with `error` filled otherwise.
int RenderHelpDocument(const QString& source, const QString& target, QString& error);
