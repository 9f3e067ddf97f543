#include "KEMCommon/ResString.h"

#include "KEMCommon/StringTable.h"

// The thread locale the original set before every load has no meaning here: texts are UTF-8.
std::string LoadResString(unsigned id)
{
    return LookUpString(id);
}

std::string LoadResStringWith(unsigned id, const std::string& value)
{
    std::string text = LoadResString(id);
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}
