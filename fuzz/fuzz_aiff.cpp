// Fuzz target: any bytes analysed as a .aiff file.
#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vellicor::fuzz::analyseAsFile(data, size, "aiff");
    return 0;
}
