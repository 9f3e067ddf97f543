#pragma once

#include <cstddef>
#include <cstdint>

// Whole-buffer reads and writes at an offset: a short transfer is carried on, an interrupted
// one taken again, so a caller sees all of its bytes or a failure.
namespace platform {

// False with errno set when the bytes could not all be read; EIO when the file ends first.
bool ReadAt(int fd, void* buffer, size_t size, uint64_t offset);

// False with errno set when the bytes could not all be written; EIO when nothing more goes.
bool WriteAt(int fd, const void* buffer, size_t size, uint64_t offset);

} // namespace platform
