// vellicor: the command-line scanner.
#include <csignal>
#include <ctime>

#include "cli/ScanCommand.h"

namespace {

std::atomic<bool> gCancelled{false};
std::atomic<int64_t> gFirstInterruptNs{0};

int64_t monotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);  // async-signal-safe
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Ctrl-C cancels the scan, inside a file's analysis too. A second interrupt within a
// second is the same one (`timeout -s INT` signals the program and then its process
// group); a later one ends the program at once, for an analysis that does not come back.
void onInterrupt(int) {
    const int64_t now = monotonicNs();
    int64_t first = 0;
    if (gFirstInterruptNs.compare_exchange_strong(first, now)) {
        gCancelled.store(true);
        return;
    }
    if (now - first < 1000000000) return;
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
}

}  // namespace

int main(int argc, char** argv) {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESTART;  // no read or write fails with EINTR
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    // A log that cannot take more bytes is a failed write the scanner handles itself: a
    // closed pipe ends it quietly with status 141, the file size limit with the alert.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // The character sets of the field checks are built on first use (a millisecond): a
    // rescan that opens no file, or a db report, never needs them.
    return vellicor::cli::runCommandLine(argc, argv, gCancelled);
}
