// The alerter service program; the command line after the program name is searched for its switches.
#include <string>

#include "AlerterModule.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return alerter::AlerterMain(commandLine);
}
