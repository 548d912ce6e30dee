/*
 * Borrows the file handle from the record and hands it back.
 */
#include "analysis/FormatAnalyser.h"

#include "analysis/Tag.h"

namespace vellicor {

bool FormatAnalyser::openFile() {
    fileHandle = theTag.setupFile(theFile, fileSize);
    return fileHandle.has_value();
}

bool FormatAnalyser::closeFile() {
    if (!fileHandle) return true;
    const bool closed = theTag.releaseFile(std::move(*fileHandle));
    // Moving out leaves the optional engaged; the reset makes a second close a no-op.
    fileHandle.reset();
    return closed;
}

}  // namespace vellicor
