#pragma once
#include <cstdlib>

namespace graph3d_test {

// The graphs load their font and textures from the program folder; the test binaries live
// apart from it, so point the program folder at the build's.
inline void UseBuildProgramFolder()
{
    if (const char* bin = std::getenv("TARQ_BIN_DIR"))
        setenv("TARQ_HOME", bin, 1);
}

} // namespace graph3d_test
