// Folders a test program must share with no other: each program (ctest runs one for each
// test) gets a fresh XDG_DATA_HOME, where the collection database is made by default, so
// tests running at once never meet in one database and none reaches the user's. Where the
// environment has no XDG_RUNTIME_DIR (no login session, as on a build machine), it gets one
// too, which Qt would otherwise make in /tmp and leave there. Both go when the program ends.
#include <cstdlib>
#include <optional>

#include "support/TempDir.h"

namespace vellicor::test {
namespace {

struct PrivateFolders {
    TempDir dataHome;
    std::optional<TempDir> runtime;

    PrivateFolders() {
        ::setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
        if (std::getenv("XDG_RUNTIME_DIR")) return;
        runtime.emplace();
        ::setenv("XDG_RUNTIME_DIR", runtime->path().c_str(), 1);
    }
};

const PrivateFolders privateFolders;

}  // namespace
}  // namespace vellicor::test
