// The two ways the artwork check has of checking a PNG image: a quick walk of the chunks and
// of the inflated rows, and libpng's decoding for whatever the walk leaves unsure.
// isDecodablePNG (ImageCheck.h) uses both; they are declared here so that tests can hold
// one against the other.
#pragma once

#include <cstdint>
#include <span>

#include "fields/ImageCheck.h"

namespace vellicor::png {

inline constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The chunks from the signature to IEND: IHDR first, every chunk inside the data with a
// name of letters, and image data that could inflate to the declared image.
bool structureIsSound(std::span<const uint8_t> data);

// Decodes a PNG of sound structure with libpng, row by row: false when libpng refuses it,
// true for an image, or for one beyond the budget (whose structure is all that is checked).
bool decodesWithLibpng(std::span<const uint8_t> data, ImageBudget& budget);

// Whole: libpng would decode the image (it is paid from the budget as libpng's decoding is).
// OverBudget: beyond the budget, as libpng's decoding would find it. Unsure: anything else,
// damaged or merely unusual, which only libpng's decoding can settle.
enum class Walk { Whole, OverBudget, Unsure };

// How the walk inflates the image data: whole, by libdeflate, when the image pool
// (ImageCheckPool.h) has a share for it, else piece by piece by zlib; tests ask for
// either (Whole without asking the pool, for an image that fits a share).
enum class Inflate { AsThePoolAllows, Streamed, Whole };

// The walk over a PNG of sound structure: it checks every chunk's CRC and the chunks'
// order, inflates the image data and checks the filter type of every row and that the
// stream holds exactly the rows, without unfiltering them. It takes only non-interlaced
// images of at most 8 bits a sample, and among their chunks only what libpng accepts
// whatever it holds; anything else is Unsure.
Walk walkRows(std::span<const uint8_t> data, ImageBudget& budget,
              Inflate how = Inflate::AsThePoolAllows);

}  // namespace vellicor::png
