// The UserDefaults resource (TOML), built into the binaries from resources/UserDefaults.toml.
#pragma once

namespace vellicor {
extern const char* const kUserDefaultsToml;
}
