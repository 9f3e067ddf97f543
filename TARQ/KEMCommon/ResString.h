#pragma once
#include <string>

// The text of a string resource in the current user-interface language (UTF-8);
// "" for an unknown identifier.
std::string LoadResString(unsigned id);
// The same with its "%s" replaced by value as it stands: a name or a path is never read as a
// format.
std::string LoadResStringWith(unsigned id, const std::string& value);
