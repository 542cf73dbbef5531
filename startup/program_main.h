#pragma once

#include <memory>
#include <string>
#include <vector>

#include "startup/net_printer_app.h"

namespace pelrano {

// The program's main function: chooses desktop or service mode ("-s" alone), lets a second
// desktop instance hand its arguments to the running one and end, opens the log, makes the Qt
// application, the main frame window and the application object, runs the loop (desktop) or the
// service until SIGTERM, and cleans up. Answers the process's exit status: 0, or (with the reason
// on the standard error stream) 2 for an unknown option, 1 when the service's data folder or log
// cannot be had, the data folder is held by another service instance, or the display cannot be
// opened (that reason also in the log).
//
// A second desktop instance touches none of the running instance's files: the single-instance
// check comes before the log is opened, and its one line goes to the standard error stream. Its
// relative file arguments are resolved against its own working folder. A second service instance
// (the same data folder) is refused in the same way, before it touches anything there.
//
// Thread: the process's first thread.
//
// `settings` answers what start-up reads of the settings and saves them when the user quits;
// null: the defaults, and nothing is saved.
int winMain(int argc, char** argv, NetPrinterApp::DocumentFactory makeDocument,
            StartupSettings* settings = nullptr);

// "--help" (or "-h") prints the usage and every option, "--version" (or "-v") the program's name
// and version, on the standard output; answers the exit status, or -1 for any other argument.
int runInformationOption(const std::string& argument);

// The arguments as one command line: each argument holding a blank or a tab, or empty, between
// double quotes, the arguments separated by blanks.
std::string commandLineText(const std::vector<std::string>& arguments);

// The administration commands of the service unit, run by root outside any instance:
// "--install-service" and "--remove-service". Answers the exit status, or -1 when `argument` is
// neither. Failures go to the standard error stream.
int runServiceCommand(const std::string& argument, const std::string& programPath);

} // namespace pelrano
