#include <cstdio>
#include <cstring>

#include "startup/version.h"

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-v") == 0)) {
        std::printf("%s %s\n", pelrano::kProgramName, pelrano::kProgramVersion);
        return 0;
    }
    std::fprintf(stderr, "%s %s: the server is not built yet\n", pelrano::kProgramName,
                 pelrano::kProgramVersion);
    return 1;
}
