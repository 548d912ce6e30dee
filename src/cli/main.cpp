// vellicor: the command-line scanner.
#include <csignal>

#include "cli/ScanCommand.h"
#include "fields/TextCharacters.h"

namespace {

std::atomic<bool> gCancelled{false};

// Ctrl-C cancels the scan between files; a second Ctrl-C ends the program at once.
void onInterrupt(int) {
    gCancelled.store(true);
}

}  // namespace

int main(int argc, char** argv) {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    // A log that cannot take more bytes (a closed pipe, the file size limit) is a failed
    // write with its alert and exit status, not a silent death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    vellicor::prepareCharacterSets();  // built once, before any analysis reads them
    return vellicor::cli::runCommandLine(argc, argv, gCancelled);
}
