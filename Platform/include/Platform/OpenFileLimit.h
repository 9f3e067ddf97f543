#pragma once

namespace platform {

// Raises the soft limit of open files to the hard one, where it is lower: a recording holds a
// descriptor for each of its files, and the usual soft limit of 1024 leaves little room beside
// a long one. Nothing changes when the limit cannot be read or set.
void RaiseOpenFileLimit();

} // namespace platform
