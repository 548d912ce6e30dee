#include "analysis/FormatAnalyser.h"

#include "analysis/Tag.h"

namespace vellicor {

bool FormatAnalyser::openFile() {
    fileHandle = theTag.setupFile(theFile, fileSize);
    return fileHandle.has_value();
}

void FormatAnalyser::closeFile() {
    if (fileHandle) fileHandle->closeTheFile();
    fileHandle.reset();
}

}  // namespace vellicor
