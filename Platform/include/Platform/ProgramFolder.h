#pragma once
#include <filesystem>

namespace platform {

// The folder files "beside the program" live in: the folder of the running executable,
// or the folder named by the environment variable TARQ_HOME when it is set and not empty
// (tests point it at a temporary folder of their own).
std::filesystem::path ProgramFolder();

} // namespace platform
