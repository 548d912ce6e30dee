// The duplicate check runs over lists of millions of occurrences, so identities are never
// collected: they are hashed, the hashes sorted, and only occurrences whose hash repeats are
// looked at again.
#include "fields/RepeatedIdentity.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "fields/FieldTable.h"

namespace vellicor {

namespace {

constexpr uint64_t kNoOccurrence = UINT64_MAX;

// Sorts `hashes` and keeps each value that occurs more than once, once, at the front;
// returns how many there are.
size_t keepRepeated(std::vector<uint64_t>& hashes) {
    std::sort(hashes.begin(), hashes.end());
    size_t kept = 0;
    for (size_t i = 0; i < hashes.size();) {
        size_t j = i + 1;
        while (j < hashes.size() && hashes[j] == hashes[i]) ++j;
        if (j - i > 1) hashes[kept++] = hashes[i];
        i = j;
    }
    return kept;
}

bool isIn(const std::vector<uint64_t>& sorted, size_t count, uint64_t h) {
    return std::binary_search(sorted.begin(), sorted.begin() + ptrdiff_t(count), h);
}

// The exact answer once two different identities share a hash: every occurrence whose hash
// repeats is sorted by identity and neighbours compared. `hashes` holds the `repeated`
// hash values and is freed before the occurrences are gathered; a bit per occurrence marks
// them meanwhile.
bool sortedNeighboursMatch(const TagItemList& list, const IdentityParts& parts, IdentityHash hash,
                           std::vector<uint64_t>& hashes, size_t repeated) {
    std::string identity, other;
    std::vector<bool> marked(list.size());
    size_t count = 0;
    for (auto it = list.begin(); it != list.end(); ++it) {
        identityOf(*it, parts, identity);
        if (isIn(hashes, repeated, hash(identity))) marked[it.index()] = true, ++count;
    }
    std::vector<uint64_t>().swap(hashes);
    std::vector<TagItemList::Record> candidates;
    candidates.reserve(count);
    for (auto it = list.begin(); it != list.end(); ++it)
        if (marked[it.index()]) candidates.push_back(it.record());
    std::vector<bool>().swap(marked);
    auto identityAt = [&](TagItemList::Record r, std::string& out) -> const std::string& {
        identityOf(TagItemList::textsAt(r), parts, out);
        return out;
    };
    std::sort(candidates.begin(), candidates.end(),
              [&](auto a, auto b) { return identityAt(a, identity) < identityAt(b, other); });
    for (size_t i = 0; i + 1 < candidates.size(); ++i)
        if (identityAt(candidates[i], identity) == identityAt(candidates[i + 1], other))
            return true;
    return false;
}

}  // namespace

void identityOf(const TagItemList::Occurrence& o, const IdentityParts& parts, std::string& out) {
    out.clear();
    if (parts.desc) out += o.desc.value_or("");
    out += kValueSeparator;
    if (parts.lang) out += o.lang.value_or("");
    out += kValueSeparator;
    if (parts.value) out += o.value.value_or("");
}

uint64_t standardIdentityHash(std::string_view identity) {
    return std::hash<std::string_view>{}(identity);
}

bool hasRepeatedIdentity(const TagItemList& list, const IdentityParts& parts, IdentityHash hash) {
    std::string identity, other;
    std::vector<uint64_t> hashes;
    hashes.reserve(list.size());
    for (const auto& o : list) {
        identityOf(o, parts, identity);
        hashes.push_back(hash(identity));
    }
    const size_t repeated = keepRepeated(hashes);
    if (repeated == 0) return false;

    // Each repeated value stands for at least two occurrences, so the first occurrence seen
    // with each fits behind the values. The first occurrence whose hash was seen before
    // either repeats that one's identity or shows a collision.
    hashes.resize(2 * repeated);
    std::fill(hashes.begin() + ptrdiff_t(repeated), hashes.end(), kNoOccurrence);
    for (auto it = list.begin(); it != list.end(); ++it) {
        identityOf(*it, parts, identity);
        const uint64_t h = hash(identity);
        const auto values = hashes.begin(), valuesEnd = values + ptrdiff_t(repeated);
        const auto found = std::lower_bound(values, valuesEnd, h);
        if (found == valuesEnd || *found != h) continue;
        uint64_t& first = hashes[repeated + size_t(found - values)];
        if (first == kNoOccurrence) {
            first = it.index();
            continue;
        }
        identityOf(list[first], parts, other);
        if (other == identity) return true;
        break;
    }
    return sortedNeighboursMatch(list, parts, hash, hashes, repeated);
}

}  // namespace vellicor
