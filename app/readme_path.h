#pragma once

#include <string>

namespace pelrano {

struct StartupValues;

// The program's README as installed beside it (<prefix>/share/doc/pelrano/README.md for a
// program in <prefix>/bin), or the source tree's README for a program run from its build tree.
// The help and contact commands open it when no maker's web host is set. Empty without a
// program path.
std::string installedReadmePath(const StartupValues& values);

} // namespace pelrano
