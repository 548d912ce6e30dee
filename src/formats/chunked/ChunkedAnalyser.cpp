/*
 * Opens the file, runs the format's walk if that worked, and reads an ID3v2 tag in two steps
 * joined by tag1: readTagHeaderAt fills it, then walkTag uses it.
 */
#include "formats/chunked/ChunkedAnalyser.h"

#include "analysis/Tag.h"

namespace vellicor {

void ChunkedAnalyser::finishInit() {
    if (setupFileForReading()) spanFile();
}

std::optional<ChunkHeader> ChunkedAnalyser::chunkHeaderAt(const ChunkIterator& chunk) {
    auto header = chunk.header();
    if (!header) record().logError(kFile, chunk.offset(), "Read error");
    return header;
}

bool ChunkedAnalyser::readTagHeaderAt(uint64_t offset, bool& silent) {
    tag1 = std::make_unique<ID3TagHeader>(offset);
    // The count from before the read shows whether a refusal added a finding.
    const size_t before = record().errorCount();
    if (readID3Header(*tag1)) return true;
    tag1.reset();
    silent = record().errorCount() == before;
    return false;
}

void ChunkedAnalyser::walkTag() {
    if (tag1) tagEndOffset = walkEndOffset(*tag1);
    getFrames();
}

bool ChunkedAnalyser::decodeID3(uint64_t tagOffset) {
    bool silent = false;
    // A silent refusal goes on with tag1 empty, so walkTag still validates.
    if (!readTagHeaderAt(tagOffset, silent) && !silent) return false;
    walkTag();
    return true;
}

}  // namespace vellicor
