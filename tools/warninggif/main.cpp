#include <cstdio>

#include "GifWriter.h"

// Writes the alarm view's "Warning.gif" to the path given.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <Warning.gif>\n", argv[0]);
        return 2;
    }
    return WriteGif(argv[1], WarningSign()) ? 0 : 1;
}
