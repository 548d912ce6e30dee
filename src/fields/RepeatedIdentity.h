// The duplicate check of a list field: whether two of its occurrences share an identity.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fields/TagItemList.h"

namespace vellicor {

// Which texts of an occurrence make its identity.
struct IdentityParts {
    bool desc = false, lang = false, value = false;
};

// The identity: the description, language and value that `parts` names (an absent or
// unnamed one as empty), joined by the value separator, written over `out`.
void identityOf(const TagItemList::Occurrence& o, const IdentityParts& parts, std::string& out);

using IdentityHash = uint64_t (*)(std::string_view identity);
uint64_t standardIdentityHash(std::string_view identity);

// Whether two occurrences of `list` have the same identity. Costs at most about 8 bytes per
// occurrence besides the list; the hash only narrows the search (any function of the
// identity gives the same answer, which tests use to force collisions).
bool hasRepeatedIdentity(const TagItemList& list, const IdentityParts& parts,
                         IdentityHash hash = standardIdentityHash);

}  // namespace vellicor
