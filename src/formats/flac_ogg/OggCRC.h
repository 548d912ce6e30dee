// The CRC-32 of Ogg pages: polynomial 0x04C11DB7, most significant bit first, initial
// value 0, no final inversion. Long runs fold by carry-less multiplication where the
// processor has it (scan/Crc.h), the rest goes eight bytes at a time through eight tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellicor {

// Feeds `n` bytes into the register `crc`.
uint32_t oggCRC(uint32_t crc, const uint8_t* bytes, size_t n);
// The same from the tables alone.
uint32_t oggCRCByTables(uint32_t crc, const uint8_t* bytes, size_t n);

// The CRC of a whole page (header, segment table and body), its CRC field (bytes 22 to 25)
// taken as zeros. `size` is at least 27.
uint32_t oggPageCRC(const uint8_t* page, size_t size);

}  // namespace vellicor
