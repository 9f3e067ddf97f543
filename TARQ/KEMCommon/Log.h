#pragma once
#include <cstring>

// The program's log. Every line carries the caller's source path without extension and
// its line number. Logging never fails towards the caller and never throws.
void LogWrite(const char* message, int length, const char* sourceFile, int line, bool flush = false);

// Source path of the caller relative to the program's folders, without extension,
// e.g. "HardDrive/KEMParamFIFO".
#define KEM_SOURCE_FILE __FILE__

#define KEM_LOG(msg)                                                                                   \
    do {                                                                                               \
        const char* kem_log_msg_ = (msg);                                                              \
        LogWrite(kem_log_msg_, static_cast<int>(std::strlen(kem_log_msg_)), KEM_SOURCE_FILE, __LINE__); \
    } while (0)
