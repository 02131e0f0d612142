// zeqo: creates classes by programmatic identifier and calls their members by name from a shell.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Init.h"
#include "JsonValue.h"
#include "Script.h"
#include "com/Registry.h"

namespace {

using Args = std::vector<std::string>;
// Exit code for a malformed command line, distinct from 1 for a command that ran and failed.
constexpr int kUsage = 2;

void Print(const zeqo::Json& j) { std::cout << zeqo::Dump(j) << '\n' << std::flush; }

// Must be called inside a catch handler: it rethrows the exception in flight to print it as error
// JSON, and always returns 1.
int PrintError() {
  try {
    throw;
  } catch (const com::Error& e) {
    Print(zeqo::ErrorJson(e));
  } catch (...) {
    Print(zeqo::ErrorJson(com::CurrentError(zeqo::kSource)));
  }
  return 1;
}

// The registry records where a library lives, so it gets one absolute, normalised path whatever the caller typed.
std::string LibraryPath(const std::string& path) {
  // absolute then weakly_canonical, so a path to a file that no longer exists still normalises,
  // which Unregister relies on.
  return std::filesystem::weakly_canonical(std::filesystem::absolute(path)).string();
}

int Register(const Args& args) {
  // Each library is handled on its own: one failure sets rc to 1, but later arguments still run.
  int rc = 0;
  for (const auto& arg : args) {
    try {
      std::string path = LibraryPath(arg);
      if (!std::filesystem::is_regular_file(path))
        com::Raise(com::err::FileNotFound, zeqo::kSource, "File not found: " + arg);
      com::RegisterLibrary(path);
      zeqo::Json classes = zeqo::Json::array();
      // The classes shown are found by reading the whole registry after registering and matching
      // each entry's library against the normalised path.
      for (const auto& e : com::ReadRegistry())
        if (e.library == path) classes.push_back(e.progid);
      zeqo::Json out = zeqo::Json::object();
      out["registered"] = path;
      out["classes"] = std::move(classes);
      Print(out);
    } catch (...) {
      rc = PrintError();
    }
  }
  return rc;
}

int Unregister(const Args& args) {
  int rc = 0;
  for (const auto& arg : args) {
    try {
      std::string path = LibraryPath(arg);
      // A library that is gone from disk cannot unregister itself; its entries are dropped directly.
      if (std::filesystem::is_regular_file(path)) com::UnregisterLibrary(path);
      else com::RemoveRegistryEntries(path);
      zeqo::Json out = zeqo::Json::object();
      out["unregistered"] = path;
      Print(out);
    } catch (...) {
      rc = PrintError();
    }
  }
  return rc;
}

int Call(const Args& args) {
  // Both args[0] and args[1] exist because the command table requires at least two arguments; the
  // script is local, so anything it creates is released on return.
  zeqo::Script script;
  zeqo::Json answer;
  try {
    zeqo::Json line = zeqo::Json::object();
    line["call"] = args[0];
    line["member"] = args[1];
    zeqo::Json values = zeqo::Json::array();
    // Each further word is converted by ArgumentJson before being passed.
    for (size_t i = 2; i < args.size(); ++i) values.push_back(zeqo::ArgumentJson(args[i]));
    line["args"] = std::move(values);
    answer = script.Answer(line);
  } catch (...) {
    return PrintError();
  }
  Print(answer);
  return answer.contains("error") ? 1 : 0;
}

int RunScript(const Args& args) {
  zeqo::Script script;
  if (args.empty()) return script.Run(std::cin, std::cout) ? 0 : 1;
  // The stream is opened before either check; a folder can open successfully, hence the second
  // test.
  std::ifstream in(args[0]);
  try {
    if (!in) com::Raise(com::err::FileNotFound, zeqo::kSource, "File not found: " + args[0]);
    // A folder opens as a stream that reads nothing.
    if (std::filesystem::is_directory(args[0]))
      com::Raise(75, zeqo::kSource, "Path/File access error: " + args[0] + " is a folder");
  } catch (...) {
    return PrintError();
  }
  return script.Run(in, std::cout) ? 0 : 1;
}

// minArgs and maxArgs bound the words after the subcommand name; kAny as the maximum leaves it
// unbounded.
struct Command {
  const char* name;
  const char* usage;
  size_t minArgs, maxArgs;
  int (*run)(const Args&);
};

constexpr size_t kAny = static_cast<size_t>(-1);

// The subcommands.
const Command kCommands[] = {
    {"register", "zeqo register <library.so>...", 1, kAny, Register},
    {"unregister", "zeqo unregister <library.so>...", 1, kAny, Unregister},
    {"call", "zeqo call <ProgID> <Member> [json-arg...]", 2, kAny, Call},
    {"script", "zeqo script [file]      (standard input without a file)", 0, 1, RunScript},
    {"init", "zeqo init [--dir D] [--postgres CONN | --postgres -] [--change-engine]", 0, 5, zeqo::Init},
};

void Usage(std::ostream& out) {
  out << "usage:\n";
  for (const auto& c : kCommands) out << "  " << c.usage << '\n';
  out << "  zeqo --version\n";
}

}  // namespace

// Help and --version are handled before the table; otherwise the first entry with a matching name
// runs, and an exception escaping it is printed as error JSON with exit code 1.
int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(std::cerr);
    return kUsage;
  }
  std::string name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    Usage(std::cout);
    return 0;
  }
  if (name == "--version") {
    if (argc > 2) {
      std::cerr << "usage: zeqo --version\n";
      return kUsage;
    }
    // ZEQO_VERSION must expand to a string literal for this concatenation to compile.
    std::cout << "zeqo " ZEQO_VERSION "\n";
    return 0;
  }
  Args args(argv + 2, argv + argc);
  for (const auto& c : kCommands) {
    if (name != c.name) continue;
    if (args.size() < c.minArgs || args.size() > c.maxArgs) {
      std::cerr << "usage: " << c.usage << '\n';
      return kUsage;
    }
    try {
      return c.run(args);
    } catch (...) {
      return PrintError();
    }
  }
  std::cerr << "zeqo: unknown command \"" << name << "\"\n";
  Usage(std::cerr);
  return kUsage;
}
