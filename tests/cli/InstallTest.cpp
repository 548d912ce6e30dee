// What `cmake --install` puts in place: the programs, the manual pages (gzipped), the
// desktop entry (which the freedesktop validator accepts) and the icon at the usual sizes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/Shell.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

namespace fs = std::filesystem;

TEST(Install, ProgramsManualPagesDesktopEntryAndIcons) {
    const std::string build = VELLICOR_BUILD_DIR;
    // cmake --install writes its list of installed files into the build folder.
    if (::access(build.c_str(), W_OK) != 0) GTEST_SKIP() << "the build folder is not writable";
    test::TempDir dir;
    ASSERT_TRUE(test::runQuietly(test::shellQuote(VELLICOR_CMAKE_COMMAND) + " --install " +
                                 test::shellQuote(build) + " --prefix " +
                                 test::shellQuote(dir.path())));
    const fs::path prefix = dir.path();
    EXPECT_TRUE(fs::exists(prefix / "bin/vellicor"));
    if (fs::exists(build + "/vellicor.1")) {
        const fs::path gzipped = prefix / "share/man/man1/vellicor.1.gz";
        ASSERT_TRUE(test::runQuietly("gzip -dk " + test::shellQuote(gzipped.string())));
        const std::string page = test::readFile((prefix / "share/man/man1/vellicor.1").string());
        EXPECT_NE(page.find("LogAllFiles"), std::string::npos);
        EXPECT_NE(page.find("\\-\\-log"), std::string::npos);
        EXPECT_NE(page.find(".SH FILES"), std::string::npos);
        EXPECT_NE(page.find(".SH EXAMPLES"), std::string::npos);
        EXPECT_NE(page.find("vellicor scan \\-q \\-\\-list damaged ~/Music\n"), std::string::npos);
        EXPECT_NE(page.find("\\fB\\-j\\fR, \\fB\\-\\-jobs\\fR N\n"), std::string::npos) << page;
        // The footer: a month and year, and the version.
        EXPECT_NE(page.find(".TH VELLICOR \"1\" \""), std::string::npos) << page;
        EXPECT_NE(page.find(" 20"), std::string::npos);
        EXPECT_NE(page.find("\" \"vellicor 0."), std::string::npos) << page;
        for (const char* stray : {"Positionals", "TEXT", "Needs:", "UINT", ".TP\n.SS", "\n\n"})
            EXPECT_EQ(page.find(stray), std::string::npos) << stray;
    }
    if (!fs::exists(build + "/vellicor-gui")) GTEST_SKIP() << "no desktop application built";
    EXPECT_TRUE(fs::exists(prefix / "share/man/man1/vellicor-gui.1.gz"));
    const fs::path icons = prefix / "share/icons/hicolor";
    for (const char* size :
         {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"})
        EXPECT_TRUE(fs::exists(icons / size / "apps/vellicor.png")) << size;
    EXPECT_TRUE(fs::exists(icons / "scalable/apps/vellicor.svg"));

    // Offered by the file manager for audio files, which it hands over as PATHs; no claim on
    // folders, where it would become what opens them wherever nothing else is registered.
    const fs::path entry = prefix / "share/applications/vellicor.desktop";
    const std::string text = test::readFile(entry.string());
    EXPECT_NE(text.find("\nExec=vellicor-gui %F\n"), std::string::npos);
    EXPECT_EQ(text.find("inode/directory"), std::string::npos);
    EXPECT_NE(text.find("audio/flac;"), std::string::npos);
    if (!test::haveTool("desktop-file-validate"))
        GTEST_SKIP() << "desktop-file-validate is not installed";
    EXPECT_TRUE(test::runQuietly("desktop-file-validate " + test::shellQuote(entry.string())));
}

}  // namespace
}  // namespace vellicor
