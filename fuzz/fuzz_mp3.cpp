// Fuzz target: any bytes analysed as a .mp3 file.
#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vellicor::fuzz::analyseAsFile(data, size, "mp3");
    return 0;
}
