// Fuzz target: the field checks and the image check. The input is a script of field
// occurrences (plain and list fields with any index, identifier, value, description and
// language) recorded on a record of a chosen format, then validated; the rest of the input
// is checked as artwork with a chosen MIME type.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <vector>

#include "FuzzFile.h"
#include "analysis/Tag.h"
#include "fields/FieldTable.h"
#include "scan/Dispatch.h"

namespace {

using vellicor::Tag;

std::optional<std::string> maybeText(FuzzedDataProvider& in) {
    if (!in.ConsumeBool()) return std::nullopt;
    return in.ConsumeRandomLengthString(64);
}

// The first extension of the first dispatch row of each format code, in dispatch order.
std::vector<std::string_view> oneExtensionPerFormatCode() {
    std::vector<std::string_view> extensions;
    std::vector<int32_t> codes;
    for (const vellicor::DispatchRow& row : vellicor::dispatchRows()) {
        if (std::find(codes.begin(), codes.end(), row.tagType) != codes.end()) continue;
        codes.push_back(row.tagType);
        extensions.push_back(row.extensions.front());
    }
    return extensions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const vellicor::Settings settings = vellicor::fuzz::fuzzSettings();
    // One extension per format code, so that every format's field rules are reached.
    static const std::vector<std::string_view> kExtensions = oneExtensionPerFormatCode();
    FuzzedDataProvider in(data, size);
    const std::string_view extension =
        kExtensions[in.ConsumeIntegralInRange<size_t>(0, kExtensions.size() - 1)];
    Tag tag(vellicor::fuzz::inputFile(nullptr, 0, extension), settings);

    const int occurrences = in.ConsumeIntegralInRange(0, 40);
    for (int i = 0; i < occurrences && in.remaining_bytes() > 0; ++i) {
        // Mostly real indexes, sometimes past the table.
        const uint64_t index = in.ConsumeIntegralInRange<uint64_t>(0, vellicor::kFieldCount + 2);
        const uint64_t header = in.ConsumeIntegral<uint32_t>();
        const uint64_t offset = in.ConsumeIntegral<uint32_t>();
        if (in.ConsumeBool()) {
            tag.setivalue(index, header, in.ConsumeRandomLengthString(128), offset);
        } else {
            auto value = maybeText(in);
            auto desc = maybeText(in);
            auto lang = maybeText(in);
            tag.setimulvalue(index, header, std::move(value), std::move(desc), std::move(lang),
                             offset);
        }
    }
    tag.validateFields(in.ConsumeBool());

    static constexpr std::array<const char*, 6> kMimeTypes = {
        "image/jpeg", "image/png", "image/gif", "image/webp", "image/bmp", "text/plain"};
    const std::string mimeType = kMimeTypes[in.ConsumeIntegralInRange<size_t>(0, 5)];
    const auto image = in.ConsumeRemainingBytes<uint8_t>();
    (void)tag.validateImage(image, mimeType);
    return 0;
}
