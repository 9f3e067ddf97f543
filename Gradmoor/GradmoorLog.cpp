/*
 * Passes a line on with its explicit length, needing no terminator.
 */
#include "GradmoorLog.h"

#include "KEMCommon/Log.h"

void WriteLogLine(std::string_view message, const char* sourceName, int line)
{
    LogWrite(message.data(), static_cast<int>(message.size()), sourceName, line);
}
