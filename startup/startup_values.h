#pragma once

#include <sys/types.h>

#include <string>

namespace pelrano {

class NetPrinterApp;

// The program-wide values start-up records for the rest of the program. Only start-up writes
// them (on the main thread, before any other thread exists); everything else reads them.
struct StartupValues {
    // The thread that started the process (kernel thread id).
    pid_t mainThreadId = 0;
    // True when the command line is exactly "-s".
    bool serviceMode = false;
    // The one application object; null until start-up made it, and when start-up failed.
    NetPrinterApp* application = nullptr;
    // The full path of the program file; empty when it cannot be read.
    std::string programPath;
    // The program path up to its last '/', always ending in '/' (empty with the path).
    std::string programFolder;
    // The program file's name without a final three-letter extension.
    std::string displayName;
    // The main window's fixed size.
    int mainWindowWidth = 0;
    int mainWindowHeight = 0;
};

StartupValues& startupValues();

// Fills programPath, programFolder and displayName from the running program's file.
void readProgramNames(StartupValues& values);

// Whether the program file lies in a build tree (a folder above it holds "CMakeCache.txt"): such
// a program is a developer's or a test's run, not an installed program.
bool isBuildTreeProgram(const std::string& programPath);

// The program that the log-on start entry may name: the program path of a desktop program,
// installed or run from its build tree; empty in service mode or without a path. A program run
// from its build tree has its entry written only at the user's word (isBuildTreeProgram).
std::string startupEntryProgram(const StartupValues& values);

// The display name of a program path: the part after the last '/', a final "." plus three
// characters cut off.
std::string programDisplayName(const std::string& programPath);

} // namespace pelrano
