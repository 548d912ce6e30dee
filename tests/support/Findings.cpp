/*
 * Turns the errors of a scanned record into comparable lines of text. Bytes go into a temporary
 * file, a Tag is built from its path, and the errors it holds are formatted in their order; the
 * audio variants filter that same list.
 */
#include "support/Findings.h"

#include <fmt/format.h>

#include "analysis/LogError.h"
#include "support/TempDir.h"

namespace vellicor::test {

std::string finding(std::string_view label, uint64_t offset, std::string_view text) {
    return fmt::format("{}@{}: {}", label, offset, text);
}

Findings findingsOf(const Tag& record) {
    Findings out;
    // A null list of errors gives an empty result, the same as a list without entries.
    if (const auto* errors = record.errors())
        for (const auto& e : *errors)
            out.push_back(finding(labelForLogType(e.logtype), e.offset, e.reason.view()));
    return out;
}

Findings scanFindings(const ByteVec& bytes, const Settings& settings, const std::string& name) {
    // Declared before the record, so the folder is removed only after the record is destroyed.
    TempDir dir;
    const std::string path = dir.write(name, bytes);
    Tag record(path, settings);
    return findingsOf(record);
}

Settings withAudioCheck() {
    Settings s;
    s.CheckAudio = true;
    return s;
}

Settings everyReportOn() {
    Settings s = withAudioCheck();
    s.LogID3v1 = s.LogPriv = s.LogDups = true;
    return s;
}

Findings audioFindings(const ByteVec& bytes, const std::string& name) {
    return audioFindings(bytes, withAudioCheck(), name);
}

Findings audioFindings(const ByteVec& bytes, const Settings& settings, const std::string& name) {
    Findings out;
    for (auto& f : scanFindings(bytes, settings, name))
        if (f.rfind("Audio@", 0) == 0) out.push_back(std::move(f));
    return out;
}

}  // namespace vellicor::test
