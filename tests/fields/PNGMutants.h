// PNG images of every colour type and depth, and mutants of them at every level of the
// format (bytes, chunks, the deflate stream, the rows), for holding the artwork check's
// quick PNG walk against libpng's decoding.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fields/ImageFixtures.h"

namespace vellicor::test {

struct PNGKind {
    const char* name;
    uint8_t colour;  // PNG colour type
    uint8_t depth;   // bits a sample
    bool interlaced = false;
    uint32_t idatSize = 8192;  // the encoder's chunk size for the image data
    bool ancillary = false;    // text, colour, time and private chunks around the image data
};

// The kinds of PNG the mutants start from.
std::vector<PNGKind> pngKinds();
Bytes makePNGOfKind(const PNGKind& kind, uint32_t width, uint32_t height);

// One chunk of a PNG stream: its type and body (the CRC is made when the stream is written).
struct PNGChunk {
    std::string type;
    Bytes body;
};
// The chunks of a PNG stream up to IEND, or none when it does not parse.
std::vector<PNGChunk> pngChunks(const Bytes& png);
Bytes writePNG(const std::vector<PNGChunk>& chunks);

// A mutant of `png`: a few damaged bytes, a changed, moved, doubled or dropped chunk (its
// CRC made again, or left wrong), an image data stream inflated, changed and deflated again
// (a filter type, rows missing or added, its checksum, its end, its split into chunks).
Bytes mutatePNG(const Bytes& png, std::mt19937& rng);

// The PNG streams inside a file (cover art held in a tag): from each signature to the end
// of its IEND chunk.
std::vector<Bytes> pngsInside(const Bytes& file);

}  // namespace vellicor::test
