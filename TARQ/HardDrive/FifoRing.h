#pragma once
#include <cstdint>

// Position arithmetic the hit and waveform FIFOs share. Equal read and write positions mean
// an empty ring, or a full one when the full flag is set.
namespace fifo_ring {

// The position after index in a ring of capacity items.
constexpr uint32_t Next(uint32_t index, uint32_t capacity)
{
    return index + 1 == capacity ? 0 : index + 1;
}

// The records held between read and write.
constexpr uint32_t Count(uint32_t write, uint32_t read, bool full, uint32_t capacity)
{
    if (write > read)
        return write - read;
    if (write < read)
        return capacity - read + write;
    return full ? capacity : 0;
}

} // namespace fifo_ring
