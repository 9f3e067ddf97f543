/*
 * Closes an owned descriptor at most once, through Close or the destructor: the fields are reset
 * before ::close runs, so a second call finds nothing owned and returns true.
 */
#include "KEMCommon/File64.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "KEMCommon/Log.h"

CFile64::~CFile64()
{
    Close();
}

bool CFile64::Close()
{
    const bool owned = Handle != kInvalidHandle && CloseOnDelete != 0;
    const int fd = Handle;
    std::string path;
    path.swap(FilePath);
    Handle = kInvalidHandle;
    CloseOnDelete = 0;
    if (!owned)
        return true;
    if (::close(fd) == 0)
        return true;
    char text[512];
    std::snprintf(text, sizeof text, "CFile64::Close failed for \"%s\": %s", path.c_str(), std::strerror(errno));
    KEM_LOG(text);
    return false;
}
