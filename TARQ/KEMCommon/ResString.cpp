#include "KEMCommon/ResString.h"

// Interim: the string table arrives with its own change.
std::string LoadResString(unsigned)
{
    return {};
}
