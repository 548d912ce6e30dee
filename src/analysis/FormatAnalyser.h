// The contract every format analyser follows: it is built with the file's path and its
// record, opens the file through the record, reads and checks it, reports findings and
// fields to the record, and closes the file before its constructor returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/FileHandle.h"

namespace vellicor {

class AudioProblems;
class EndWindow;
class Tag;

class FormatAnalyser {
  public:
    virtual ~FormatAnalyser() = default;
    FormatAnalyser(const FormatAnalyser&) = delete;
    FormatAnalyser& operator=(const FormatAnalyser&) = delete;

    // The deep check of the audio stream (the CheckAudio setting): walks the audio that
    // the analysis located to its end through `file`, the handle the analysis read with
    // (what its windows hold is not read again), and notes every problem. The record runs
    // it after an analysis without a Fatal finding; a format without such a check notes
    // nothing.
    virtual void checkAudio(FileHandle& file, AudioProblems& problems) {
        (void)file;
        (void)problems;
    }

    // The check of the stream's end (the CheckAudioEnds setting), in place of the deep
    // check: the stream must reach the end its headers declare, and its last structure
    // must be whole. It reads at most the one window of `window` near the end, and notes
    // what it finds in the deep check's words. The record runs it after an analysis
    // without a Fatal finding when the deep check is off.
    virtual void checkAudioEnd(EndWindow& window, AudioProblems& problems) {
        (void)window;
        (void)problems;
    }

  protected:
    FormatAnalyser(const std::string& path, Tag& tag) : theFile(path), theTag(tag) {}

    // Opens the file through the record (setupFile); false when it could not be opened,
    // in which case the record already holds the finding.
    bool openFile();
    // Done reading: hands the handle back to the record, which keeps it for the audio
    // checks or closes it (releaseFile); false when closing it failed.
    bool closeFile();

    std::string theFile;
    Tag& theTag;  // not owned: the record owns the analyser
    std::optional<FileHandle> fileHandle;
    uint64_t fileSize = 0;
};

}  // namespace vellicor
