// The alerter service program; the command line after the program name is searched for its switches.
#include <signal.h>

#include <string>

#include "AlerterModule.h"

int main(int argc, char** argv) {
  // A reader of standard output that went away must not end the service.
  ::signal(SIGPIPE, SIG_IGN);
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return alerter::AlerterMain(commandLine);
}
