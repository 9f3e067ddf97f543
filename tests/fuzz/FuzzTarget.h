#pragma once
// What every fuzz target provides besides the standard entry point, and what it may use.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// Well-formed inputs of the target's format, the starting points of every run. Both
// engines start from them: libFuzzer finds them in its corpus folder, our driver runs
// them first and mutates them afterwards.
std::vector<Bytes> Seeds();

// Reads an input front to back: small numbers that choose settings, then the rest.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // The next byte, 0 once the input is used up.
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
    // The next n bytes, fewer at the end.
    const uint8_t* Take(size_t n, size_t* got)
    {
        *got = n < m_size - m_at ? n : m_size - m_at;
        const uint8_t* p = m_data + m_at;
        m_at += *got;
        return p;
    }
    size_t Left() const { return m_size - m_at; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A seed made of a settings prefix and a stream.
inline Bytes Join(const Bytes& prefix, const Bytes& stream)
{
    Bytes out = prefix;
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

} // namespace fuzz
