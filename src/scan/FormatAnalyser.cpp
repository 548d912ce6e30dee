/*
 * Opens and closes the analyser's file handle; closing again once it is closed does nothing.
 */
#include "scan/FormatAnalyser.h"

#include "scan/Tag.h"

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
