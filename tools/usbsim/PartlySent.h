#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace usbsim {

// A record a simulated card has begun to send: what did not fit in the read it began in
// goes out first in the next one, as the stream of a real card runs on across transfers.
class PartlySent {
public:
    // The record's bytes are built into the vector returned.
    std::vector<uint8_t>& Begin()
    {
        m_bytes.clear();
        m_sent = 0;
        return m_bytes;
    }
    bool Done() const { return m_sent >= m_bytes.size(); }
    // Copies the next bytes into out, at most room; the number copied.
    uint32_t Send(uint8_t* out, uint32_t room)
    {
        const size_t n = std::min<size_t>(room, m_bytes.size() - std::min(m_sent, m_bytes.size()));
        std::memcpy(out, m_bytes.data() + m_sent, n);
        m_sent += n;
        return static_cast<uint32_t>(n);
    }
    void Clear() { Begin(); }
    // Sends the next whole blocks of blockBytes, at most blocks, and counts the record in
    // sent once its last block is out; the blocks used.
    uint32_t SendBlocks(uint8_t* out, uint32_t blocks, uint32_t blockBytes, std::atomic<uint64_t>& sent)
    {
        if (Done())
            return 0;
        const uint32_t used = Send(out, blocks * blockBytes) / blockBytes;
        if (Done())
            ++sent;
        return used;
    }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_sent = 0;
};

} // namespace usbsim
