#pragma once
#include <cstdint>
#include <string>

// Reads of one device that fail one after another (a device unplugged or in error: its
// reads complete as failed or cannot be submitted). The device's cards count as quiet
// meanwhile, so they hold no other card back; this tells what happened. The first failure
// of a run tells the user that the cards stopped delivering, the log has each stretch.
// Used by the device's transport thread only.
class ReadFailures {
public:
    static constexpr unsigned kStrStoppedDelivering = 757;

    // At the start of a run: nothing failed, nothing told.
    void Begin() { *this = ReadFailures{}; }

    // A read failed or could not go out; cards names the device's cards as the user knows them.
    void Failed(const std::string& cards);
    // A read came back: a stretch of failures is over.
    void Answered(const std::string& cards);
    bool Failing() const { return m_failures != 0; }

private:
    uint64_t m_failures = 0;
    bool m_told = false;
};
