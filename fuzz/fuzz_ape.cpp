// Fuzz target: any bytes analysed as a .ape file.
#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vellicor::fuzz::analyseAsFile(data, size, "ape");
    return 0;
}
