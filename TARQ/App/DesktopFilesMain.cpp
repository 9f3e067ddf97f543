// Writes the document type and the desktop entry under a data folder, for the program at
// the given path; the install runs it for the installed program.
#include <cstdio>
#include <filesystem>

#include "App/DesktopFiles.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <data folder> <program>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dataHome = argv[1];
    desktop_files::WriteDesktopFiles(dataHome, argv[2]);
    for (const char* file : {desktop_files::kMimePackage, desktop_files::kDesktopEntry}) {
        if (!std::filesystem::is_regular_file(dataHome / file)) {
            std::fprintf(stderr, "%s was not written\n", (dataHome / file).c_str());
            return 1;
        }
    }
    return 0;
}
