#pragma once
#include <string>

// The text of a string resource in the current user-interface language (UTF-8);
// "" for an unknown identifier.
std::string LoadResString(unsigned id);
