// The Debian package that `cpack -G DEB` makes from the build: what it holds, the
// dependencies dpkg-shlibdeps found, and what the Debian tools say of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/Shell.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

namespace fs = std::filesystem;
using test::shellQuote;

// Runs `command` with its output in `output`; true when it exits 0.
bool runCapturing(const std::string& command, const test::TempDir& dir, std::string& output) {
    // Each call truncates this one file, so a result needed later must be copied out of `output`
    // before the next call. The redirection binds to the last command of a list or pipeline only,
    // so `command` should be a single simple command.
    const std::string file = dir.path() + "/.output";
    const bool ok = std::system((command + " >" + shellQuote(file) + " 2>&1").c_str()) == 0;
    // Read on failure too, so that a failed assertion can print what the tool said.
    output = test::readFile(file);
    return ok;
}

TEST(Package, DebianPackageHoldsEverythingAndPassesTheChecks) {
    const std::string build = VELLICOR_BUILD_DIR;
    if (!test::haveTool("cpack") || !test::haveTool("dpkg-deb") ||
        !test::haveTool("dpkg-shlibdeps"))
        GTEST_SKIP() << "cpack, dpkg-deb or dpkg-shlibdeps (dpkg-dev) is not installed";
    // cpack installs the build as cmake --install does, which lists the files in the build.
    if (::access(build.c_str(), W_OK) != 0) GTEST_SKIP() << "the build folder is not writable";
    test::TempDir dir;
    std::string output;
    // -B keeps the package and cpack's working tree in the temporary folder, where the search
    // below expects them.
    ASSERT_TRUE(runCapturing("cpack -G DEB --config " + shellQuote(build + "/CPackConfig.cmake") +
                                 " -B " + shellQuote(dir.path()),
                             dir, output))
        << output;
    std::string deb;
    // The iterator does not descend, so a .deb deeper in cpack's working tree is not picked up.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    ASSERT_FALSE(deb.empty()) << output;
    // rfind from position 0 can match at the start only, which makes this a prefix test. It ties
    // the package to major version 0.
    EXPECT_EQ(fs::path(deb).filename().string().rfind("vellicor_0.", 0), 0u) << deb;

    ASSERT_TRUE(runCapturing("dpkg-deb -c " + shellQuote(deb), dir, output));
    // A copy, because the Depends query below overwrites `output`.
    const std::string contents = output;
    std::vector<std::string> expected = {
        "./usr/bin/vellicor",
        "./usr/share/man/man1/vellicor.1.gz",
        "./usr/share/doc/vellicor/copyright",
        "./usr/share/doc/vellicor/changelog.gz",
        "./usr/share/vellicor/UserDefaults.toml",
        "./usr/share/bash-completion/completions/vellicor",
        "./usr/share/zsh/vendor-completions/_vellicor",
        "./usr/share/fish/vendor_completions.d/vellicor.fish",
    };
    // The desktop application is optional in a build; this flag adds its files, its Qt dependency
    // and the metainfo check.
    const bool gui = fs::exists(build + "/vellicor-gui");
    if (gui)
        expected.insert(expected.end(),
                        {
                            "./usr/bin/vellicor-gui",
                            "./usr/share/man/man1/vellicor-gui.1.gz",
                            "./usr/share/applications/vellicor.desktop",
                            "./usr/share/icons/hicolor/48x48/apps/vellicor.png",
                            "./usr/share/icons/hicolor/scalable/apps/vellicor.svg",
                            "./usr/share/vellicor/help/VellicorHelp.html",
                            "./usr/share/metainfo/org.vellicor.Vellicor.metainfo.xml",
                        });
    // The space before and the newline after make the whole name match: "./usr/bin/vellicor-gui"
    // does not pass for "./usr/bin/vellicor".
    for (const auto& path : expected)
        EXPECT_NE(contents.find(" " + path + "\n"), std::string::npos) << path << "\n" << contents;
    // Owned by root, whoever built it.
    EXPECT_EQ(contents.find(" root/root "), contents.find(" "));

    // The libraries the programs link, as dpkg-shlibdeps names their packages.
    ASSERT_TRUE(runCapturing("dpkg-deb -f " + shellQuote(deb) + " Depends", dir, output));
    EXPECT_NE(output.find("libc6 (>= "), std::string::npos) << output;
    EXPECT_NE(output.find("libtomlplusplus3"), std::string::npos) << output;
    // A substring match, so a package name with a suffix, such as libqt6widgets6t64, passes as
    // well.
    if (gui) {
        EXPECT_NE(output.find("libqt6widgets6"), std::string::npos) << output;
    }

    // The validator needs a file on disk, so the package is unpacked, not installed; --no-net
    // keeps the result independent of the network.
    if (gui && test::haveTool("appstreamcli")) {
        const std::string root = dir.path() + "/root";
        ASSERT_TRUE(test::runQuietly("dpkg-deb -x " + shellQuote(deb) + " " + shellQuote(root)));
        EXPECT_TRUE(runCapturing(
            "appstreamcli validate --no-net " +
                shellQuote(root + "/usr/share/metainfo/org.vellicor.Vellicor.metainfo.xml"),
            dir, output))
            << output;
    }
    // Skipped this late, the test has already made the checks above, and a failure among them
    // still counts.
    if (!test::haveTool("lintian")) GTEST_SKIP() << "lintian is not installed";
    // Only lintian's errors fail the test, its warnings do not. TMPDIR puts its scratch files in
    // the temporary folder.
    EXPECT_TRUE(runCapturing(
        "TMPDIR=" + shellQuote(dir.path()) + " lintian --fail-on error " + shellQuote(deb), dir,
        output))
        << output;
}

}  // namespace
}  // namespace vellicor
