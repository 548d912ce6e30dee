/*
 * Checks how dropped paths become a selection. admitDrop sorts them into files, folders, refused
 * paths with a reason, and missing ones; the admitted files and folders then go to Selection::add.
 * The tests work on real temporary trees, because admission depends on what stands at a path as
 * well as on its name.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "scan/Selection.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::TempDir;

TEST(Selection, OneFolderWrittenTwoWaysIsHeldOnce) {
    TempDir dir;
    const std::string m = dir.mkdir("M/a");
    // M/b is never created, so "M/b/../a" has to be reduced as text; resolving it through the file
    // system would fail.
    auto admitted = admitDrop({m, m + "/", dir.path() + "//M/./a//", dir.path() + "/M/b/../a"});
    Selection selection;
    selection.add(admitted.folders, admitted.files);
    EXPECT_EQ(selection.folderCount(), 1u);
    EXPECT_EQ(*selection.folders->begin(), m);
    EXPECT_EQ(normalisePath("/"), "/");
}

TEST(Selection, AdmissionTable) {
    TempDir dir;
    const std::string song = dir.write("Song.MP3", "");
    const std::string notes = dir.write("notes.txt", "");
    const std::string hidden = dir.write(".hidden.mp3", "");
    const std::string folder = dir.mkdir("Album");
    const std::string bundle = dir.mkdir("Player.app");
    const std::string docBundle =
        dir.mkdir("Session.logicx");  // document packages are folders here
    const std::string link = dir.path() + "/link.mp3";
    ASSERT_EQ(::symlink(song.c_str(), link.c_str()), 0);
    // Refusals keep the order of the drop, which the indexed checks below rely on. A path that
    // does not exist is reported as missing, not refused.
    auto a =
        admitDrop({song, notes, hidden, folder, bundle, docBundle, link, dir.path() + "/gone.mp3"});
    EXPECT_EQ(a.files, std::vector<std::string>{song});
    EXPECT_EQ(a.folders, (std::vector<std::string>{folder, docBundle}));
    ASSERT_EQ(a.refused.size(), 4u);
    EXPECT_EQ(a.refused[0].reason, "not an audio file");
    EXPECT_EQ(a.refused[1].reason, "hidden (its name begins with \".\")");
    EXPECT_EQ(a.refused[2].reason, "an application or code bundle");
    EXPECT_EQ(a.refused[3].reason, "a symbolic link");
    EXPECT_EQ(a.missing, std::vector<std::string>{dir.path() + "/gone.mp3"});
    EXPECT_FALSE(isPathClean(dir.path() + "/gone.mp3"));
}

}  // namespace
}  // namespace vellicor
