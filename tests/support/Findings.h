// Findings written as text, one line each: "Label@offset: text" (the type's label, the
// byte offset, the finding's text), so that a case states what a scan must report in one
// comparison.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Settings.h"
#include "analysis/Tag.h"
#include "support/ByteWriters.h"

namespace vellicor::test {

using Findings = std::vector<std::string>;

// One finding as findingsOf writes it.
std::string finding(std::string_view label, uint64_t offset, std::string_view text);

// Every finding of the record, in order.
Findings findingsOf(const Tag& record);

// The findings of `bytes` scanned as a file named `name` (its extension picks the analyser).
Findings scanFindings(const ByteVec& bytes, const Settings& settings = {},
                      const std::string& name = "t.mp3");

// The default settings with the audio check (CheckAudio) on.
Settings withAudioCheck();
// Every report (LogID3v1, LogPriv, LogDups) and the audio check on, as the fuzz targets
// scan.
Settings everyReportOn();
// Only the Audio findings of scanning `bytes` with the audio check on, or with `settings`.
Findings audioFindings(const ByteVec& bytes, const std::string& name = "t.mp3");
Findings audioFindings(const ByteVec& bytes, const Settings& settings, const std::string& name);

}  // namespace vellicor::test
