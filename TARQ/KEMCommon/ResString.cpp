#include "KEMCommon/ResString.h"

#include "KEMCommon/StringTable.h"

// The thread locale the original set before every load has no meaning here: texts are UTF-8.
std::string LoadResString(unsigned id)
{
    return LookUpString(id);
}
