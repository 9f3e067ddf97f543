#pragma once
#include <string_view>

// Directory search patterns with the rules of the system the recordings come from, so that
// a group is listed the same way everywhere:
// - "*" matches any run of characters, "." included;
// - "?" matches one character other than "."; at a "." or at the end of the name a run of
//   "?" matches fewer characters, down to none;
// - a "." followed by "?", "*" or nothing also matches the end of a name without extension;
// - letters match without regard to ASCII case.
bool MatchWildcard(std::string_view pattern, std::string_view name);
