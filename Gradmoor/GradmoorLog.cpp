#include "GradmoorLog.h"

#include "KEMCommon/Log.h"

void WriteLogLine(const char* message, const char* sourceName, int line)
{
    LogWrite(message, -1, sourceName, line);
}
