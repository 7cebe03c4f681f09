// The help documents are produced at build time from docs/help, and the generator refuses
// a missing source instead of writing an empty document.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "ToolRunner.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST(HelpDocuments, BothPdfsAreThereWithSeveralPages) {
    for (const char* name : {"PX-HelpCHS.pdf", "PX-HelpEN.pdf"}) {
        SCOPED_TRACE(name);
        const std::string pdf = ReadFile(std::string(MQ5830_HELP_DIR) + "/" + name);
        ASSERT_GT(pdf.size(), 10000u);
        EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
        EXPECT_NE(pdf.find("%%EOF"), std::string::npos);
        EXPECT_GE(Count(pdf, "/Type /Page\n") + Count(pdf, "/Type /Page "), 3u);
    }
    // The Chinese guide needs a font with Chinese glyphs embedded, or it shows boxes.
    const std::string chs = ReadFile(std::string(MQ5830_HELP_DIR) + "/PX-HelpCHS.pdf");
    EXPECT_NE(chs.find("WenQuanYi"), std::string::npos);
}

TEST(HelpDocuments, GeneratorRefusesAMissingSource) {
    const std::string target = ::testing::TempDir() + "/missing-help.pdf";
    const ToolResult r = RunTool("/usr/bin/env", {"QT_QPA_PLATFORM=offscreen", MQ5830_HELPGEN_PATH,
                                                  "/nonexistent/help.md", target});
    EXPECT_EQ(r.nExit, 1);
    EXPECT_NE(r.strErr.find("cannot read /nonexistent/help.md"), std::string::npos);
    EXPECT_TRUE(ReadFile(target).empty());
}
