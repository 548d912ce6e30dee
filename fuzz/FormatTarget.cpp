// Fuzz target of one format, built once for each seed folder of fuzz/corpus/ (the folder is
// the format's key in the dispatch table): any bytes analysed as a file with the format's
// first extension.
#include <cstdlib>

#include "FuzzFile.h"
#include "scan/Dispatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string_view extension = [] {
        const vellicor::DispatchRow* row = vellicor::dispatchRowNamed(VELLICOR_FUZZ_FORMAT);
        if (!row) std::abort();  // a seed folder the dispatch table does not know
        return row->extensions.front();
    }();
    vellicor::fuzz::analyseAsFile(data, size, extension);
    return 0;
}
