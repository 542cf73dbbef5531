#pragma once

#include <memory>
#include <string>
#include <vector>

#include "startup/net_printer_app.h"

namespace pelrano {

// The program's main function: chooses desktop or service mode ("-s" alone), lets a second
// desktop instance hand its arguments to the running one and end, opens the log, makes the Qt
// application, the main frame window and the application object, runs the loop (desktop) or the
// service until SIGTERM, and cleans up. Always answers 0, the process's exit status.
//
// A second desktop instance touches none of the running instance's files: the single-instance
// check comes before the log is opened, and its one line goes to the standard error stream.
//
// Thread: the process's first thread.
//
// `settings` answers what start-up reads of the settings and saves them when the user quits;
// null: the defaults, and nothing is saved.
int winMain(int argc, char** argv, NetPrinterApp::DocumentFactory makeDocument,
            StartupSettings* settings = nullptr);

// The arguments as one command line: each argument holding a blank or a tab, or empty, between
// double quotes, the arguments separated by blanks.
std::string commandLineText(const std::vector<std::string>& arguments);

// The administration commands of the service unit, run by root outside any instance:
// "--install-service" and "--remove-service". Answers the exit status, or -1 when `argument` is
// neither. Failures go to the standard error stream.
int runServiceCommand(const std::string& argument, const std::string& programPath);

} // namespace pelrano
