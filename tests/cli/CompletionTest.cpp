// The shell completion scripts: valid for their shell, and offering what the program's
// help lists (commands, options, setting keys), the verdict classes and files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "support/Shell.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::shellQuote;

// The trailing slash lets callers append a bare script name.
const std::string kScripts = std::string(VELLICOR_SOURCE_DIR) + "/resources/completions/";

// The output of a shell command.
std::string outputOf(const std::string& command, const test::TempDir& dir) {
    const std::string file = dir.path() + "/.output";
    // The redirection binds only to the last command in the string. For "bash -n x; echo $?" the
    // file gets just the echoed status, while the parser's complaints go to the test's own
    // standard error. After "cd X && ..." it is opened in X, so the path has to be absolute. The
    // status of system() is dropped, so a failure shows only as unexpected text.
    std::system((command + " >" + shellQuote(file) + " 2>&1").c_str());
    return test::readFile(file);
}

TEST(Completion, ScriptsAreValidForTheirShells) {
    struct Script {
        const char* shell;
        const char* file;
    } scripts[] = {{"bash", "vellicor.bash"}, {"zsh", "_vellicor"}, {"fish", "vellicor.fish"}};
    int checked = 0;
    for (const auto& s : scripts) {
        // A missing shell is passed over here and reported after the loop, so the scripts of the
        // installed shells are still checked.
        if (!test::haveTool(s.shell)) continue;
        test::TempDir dir;
        const std::string command = std::string(s.shell) + " -n " + shellQuote(kScripts + s.file);
        // With -n the shell parses the script without running it, and the echoed status is 0 only
        // if the syntax holds.
        EXPECT_EQ(outputOf(command + "; echo $?", dir), "0\n") << command;
        ++checked;
    }
    if (checked < 3) GTEST_SKIP() << "zsh or fish is not installed";
}

// Completes `line` as bash would, with the scanner as the program; the words offered.
std::string bashCompletes(const std::string& line, const test::TempDir& dir) {
    // The completion function is called directly, outside a real completion, where the compopt
    // builtin would fail; hence the stub. COMP_WORDS holds only the program, so the words typed
    // can come only from COMP_LINE, with the cursor at its end. Joining COMPREPLY with [*] puts
    // the offers on one line, and no offers give a lone line feed.
    const std::string script = dir.write(
        "complete.sh", "source " + shellQuote(kScripts + "vellicor.bash") +
                           "\ncompopt() { :; }\nCOMP_LINE=" + shellQuote(line) +
                           "\nCOMP_POINT=${#COMP_LINE}\nCOMP_WORDS=(" + VELLICOR_CLI_BINARY +
                           ")\n_vellicor\necho \"${COMPREPLY[*]}\"\n");
    // Relative names such as Music/ resolve against the temporary directory.
    return outputOf("cd " + shellQuote(dir.path()) + " && bash " + shellQuote(script), dir);
}

TEST(Completion, BashOffersCommandsOptionsKeysClassesAndFiles) {
    test::TempDir dir;
    dir.write("Music/a.flac", "");
    struct Case {
        std::string line, offered;
    } cases[] = {
        {"vellicor sc", "scan\n"},
        {"vellicor scan --jo", "--jobs\n"},
        {"vellicor scan -j 2 --chec", "--check-audio\n"},
        {"vellicor scan --set LogAll", "LogAllFiles=\n"},
        {"vellicor scan --set CheckAudio=t", "true\n"},
        {"vellicor scan --format j", "jsonl\n"},
        {"vellicor scan --list damaged,sus", "damaged,suspect\n"},
        {"vellicor scan --mute cos", "cosmetic\n"},
        {"vellicor scan --list cl", "clean\n"},
        {"vellicor scan --mute cl", "\n"},  // a clean file has no finding to mute
        {"vellicor scan --fail-on wr", "wrong-name\n"},
        {"vellicor scan --log Mu", "Music\n"},
        {"vellicor scan --quiet Mus", "Music\n"},
        {"vellicor scan Music/", "Music/a.flac\n"},
        {"vellicor explain Mu", "\n"},  // a text of the log, not a file
    };
    for (const auto& c : cases) EXPECT_EQ(bashCompletes(c.line, dir), c.offered) << c.line;

    // Every option of the help, read by the script from the help itself.
    std::string offered = " " + bashCompletes("vellicor scan -", dir);
    offered.back() = ' ';  // the line feed
    const std::string help = outputOf(std::string(VELLICOR_CLI_BINARY) + " scan --help", dir);
    std::istringstream lines(help);
    size_t options = 0;
    for (std::string line; std::getline(lines, line);) {
        // Only lines that start an option entry count; wrapped descriptions are skipped.
        if (line.rfind("  -", 0) != 0 && line.rfind("      --", 0) != 0) continue;
        std::istringstream words(line);
        // Reads the option spellings at the start of the line and stops at the first word without
        // a dash. A line such as "  -j, --jobs N" yields "-j", its comma removed, then "--jobs",
        // and adds 2 to the count.
        for (std::string word; words >> word && word[0] == '-'; ++options) {
            if (word.back() == ',') word.pop_back();
            // The spaces on both sides make this a whole-word match, so an option that is merely
            // the start of a longer one does not pass.
            EXPECT_NE(offered.find(" " + word + " "), std::string::npos) << word << offered;
        }
    }
    // Guards the loop above: if the help failed or changed its layout, no option would be checked
    // and the test would pass.
    EXPECT_GT(options, 15u);
}

TEST(Completion, FishOffersOptionsKeysAndFiles) {
    if (!test::haveTool("fish")) GTEST_SKIP() << "fish is not installed";
    test::TempDir dir;
    dir.write("Music/a.flac", "");
    // The link puts the program on the PATH under the command name being completed.
    ASSERT_EQ(::symlink(VELLICOR_CLI_BINARY, (dir.mkdir("bin") + "/vellicor").c_str()), 0);
    auto completes = [&](const std::string& line) {
        // complete -C prints one candidate per line, with a tab before any description; the
        // replacement cuts from the tab on. HOME and XDG_CONFIG_HOME point into the temporary
        // directory to keep the user's own fish configuration out of the result.
        const std::string script = dir.write(
            "complete.fish", "set -gx PATH " + shellQuote(dir.path() + "/bin") + " $PATH\nsource " +
                                 shellQuote(kScripts + "vellicor.fish") + "\ncomplete -C " +
                                 shellQuote(line) + " | string replace -r '\\t.*' ''\n");
        return outputOf("cd " + shellQuote(dir.path()) + " && HOME=" + shellQuote(dir.path()) +
                            " XDG_CONFIG_HOME=" + shellQuote(dir.path()) + " fish " +
                            shellQuote(script),
                        dir);
    };
    EXPECT_EQ(completes("vellicor sc"), "scan\n");
    EXPECT_EQ(completes("vellicor scan --jo"), "--jobs\n");
    EXPECT_EQ(completes("vellicor scan --set LogAll"), "LogAllFiles=\n");
    EXPECT_EQ(completes("vellicor scan --set LogAllFiles="),
              "LogAllFiles=false\nLogAllFiles=true\n");
    EXPECT_EQ(completes("vellicor scan --format j"), "jsonl\n");
    EXPECT_EQ(completes("vellicor scan --list damaged,su"), "damaged,suspect\n");
    EXPECT_EQ(completes("vellicor scan --fail-on wr"), "wrong-name\n");
    EXPECT_EQ(completes("vellicor scan --list cl"), "clean\n");
    EXPECT_EQ(completes("vellicor scan Music/"), "Music/a.flac\n");
    EXPECT_EQ(completes("vellicor scan --log Mu"), "Music/\n");
}

// zsh's completion system replaced by stubs that print what the script hands them.
TEST(Completion, ZshHandsOverCommandsOptionsKeysClassesAndFiles) {
    if (!test::haveTool("zsh")) GTEST_SKIP() << "zsh is not installed";
    test::TempDir dir;
    // The stubs must be defined before the script is sourced, since sourcing it is what runs the
    // completion. compadd drops its options, and the argument of -S, then prints the candidates;
    // compset succeeds only if the current word contains "="; _call_program drops its tag and runs
    // the rest. The line is split at spaces, so for "scan --jo" CURRENT is 3, counting the
    // program, and PREFIX is "--jo".
    const std::string script =
        dir.write("complete.zsh",
                  "compadd() { while [[ $1 == -* ]]; do [[ $1 == -- ]] && { shift; break }; "
                  "[[ $1 == -S ]] && shift; shift; done; print -r -- \"compadd $*\" }\n"
                  "_files() { print -r -- _files }\n_message() { print -r -- _message }\n"
                  "_sequence() { shift 2; print -r -- \"_sequence $*\" }\n"
                  "compset() { [[ $PREFIX == *=* ]] }\n_call_program() { shift; \"$@\" }\n"
                  "words=(\"${(@s: :)1}\"); CURRENT=${#words}; PREFIX=${words[CURRENT]}\n"
                  "source " +
                      shellQuote(kScripts + "_vellicor") + "\n");
    auto completes = [&](const std::string& line) {
        return outputOf("zsh " + shellQuote(script) + " " +
                            shellQuote(std::string(VELLICOR_CLI_BINARY) + " " + line),
                        dir);
    };
    EXPECT_NE(completes("sc").find("compadd scan"), std::string::npos);
    EXPECT_NE(completes("scan --jo").find(" --jobs "), std::string::npos);
    EXPECT_NE(completes("scan --set Log").find(" LogAllFiles "), std::string::npos);
    // Nothing here filters by prefix, as zsh itself would, so "j" still shows both formats.
    EXPECT_EQ(completes("scan --format j"), "compadd text jsonl\n");
    EXPECT_EQ(completes("scan --list d"),
              "_sequence damaged wrong-name suspect not-checked cosmetic privacy clean\n");
    EXPECT_EQ(completes("scan --mute d"),
              "_sequence damaged wrong-name suspect not-checked cosmetic privacy\n");
    EXPECT_EQ(completes("scan Mu"), "_files\n");
}

}  // namespace
}  // namespace vellicor
