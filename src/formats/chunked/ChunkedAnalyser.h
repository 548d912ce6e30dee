// What the WAV, AIFF, DSF and DSDIFF analysers share: they are ID3v2 readers whose tag
// lies inside a chunk (or, in DSF, at a pointer), read with the same calling sequence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/chunked/ChunkHeader.h"
#include "formats/chunked/ChunkIterator.h"
#include "formats/id3/ID3Base.h"

namespace vellicor {

class ChunkedAnalyser : public ID3Base {
  protected:
    ChunkedAnalyser(const std::string& path, Tag& tag) : ID3Base(path, tag) {}

    // Called by each analyser's constructor, which then closes the file: opens the file and,
    // when it opened, walks it with spanFile.
    void finishInit();
    // The format's walk; false when the analysis stopped early (nobody acts on it).
    virtual bool spanFile() = 0;
    // The header of the chunk a walk is at; none, with a read error at its offset, when
    // the file does not hold the whole header.
    std::optional<ChunkHeader> chunkHeaderAt(const ChunkIterator& chunk);

    // Reads the header of the tag at `offset` into tag1. On a refusal tag1 is dropped and
    // `silent` tells whether the reader added no finding (no ID3v2 header there).
    bool readTagHeaderAt(uint64_t offset, bool& silent);
    // Walks the frames of tag1 and validates the fields; without tag1 only validates.
    void walkTag();
    // A tag inside a chunk: false when its header was refused with a finding; a chunk
    // without an ID3v2 header yields no frames and no finding.
    bool decodeID3(uint64_t tagOffset);
};

}  // namespace vellicor
