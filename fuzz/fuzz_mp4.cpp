// Fuzz target: any bytes analysed as a .m4a file.
#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vellicor::fuzz::analyseAsFile(data, size, "m4a");
    return 0;
}
