#pragma once
#include <string>

// Minimal owner of an operating-system file descriptor for the recording tools, which open
// large recordings themselves and let this object close them.
class CFile64 {
public:
    static constexpr int kInvalidHandle = -1;

    CFile64() = default;
    CFile64(const CFile64&) = delete;
    CFile64& operator=(const CFile64&) = delete;
    ~CFile64();

    // Releases the descriptor when owned; always clears the three fields. A failed close is
    // logged and reported as false: it never throws (the destructor calls it).
    bool Close();

    int Handle = kInvalidHandle;
    int CloseOnDelete = 0;
    std::string FilePath;
};
