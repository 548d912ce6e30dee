// The program's name, version and build number, set by the build.
#pragma once

namespace vellicor {
extern const char* const kAppName;
extern const char* const kAppVersion;
extern const char* const kAppBuild;
extern const char* const kAppCopyright;
}  // namespace vellicor
