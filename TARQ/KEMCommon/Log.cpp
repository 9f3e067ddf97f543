#include "KEMCommon/Log.h"

#include <cstdio>

// Interim sink until the rotating log file lands: one line to stderr.
void LogWrite(const char* message, int length, const char* sourceFile, int line, bool flush)
{
    std::fprintf(stderr, "%.*s [%s %d]\n", length, message, sourceFile, line);
    if (flush)
        std::fflush(stderr);
}
