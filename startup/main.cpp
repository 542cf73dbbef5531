#include <cstdio>
#include <cstring>
#include <memory>

#include "app/server_doc.h"
#include "startup/program_main.h"
#include "startup/startup_values.h"
#include "startup/version.h"

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-v") == 0)) {
        std::printf("%s %s\n", pelrano::kProgramName, pelrano::kProgramVersion);
        return 0;
    }
    if (argc == 2) {
        pelrano::readProgramNames(pelrano::startupValues());
        int status = pelrano::runServiceCommand(argv[1], pelrano::startupValues().programPath);
        if (status >= 0)
            return status;
    }
    return pelrano::winMain(argc, argv, [] { return std::make_unique<pelrano::ServerDoc>(); });
}
