// The host's JSON line protocol: any bytes as script input, each line parsed, mapped to values and answered.
// Runs in a private folder with an empty class registry, so only the runtime's own classes can be made.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "JsonValue.h"
#include "Script.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/zeqo-fuzz-host.XXXXXX";
  if (!::mkdtemp(dir) || ::chdir(dir) != 0) std::abort();
  ::setenv("ZEQO_REGISTRY", (std::string(dir) + "/registry.json").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  {
    zeqo::Script script;
    script.Run(in, out);
  }
  // Every answer is one line of valid JSON.
  std::istringstream answers(out.str());
  std::string line;
  while (std::getline(answers, line)) {
    zeqo::Json j = zeqo::Json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object() || (!j.contains("result") && !j.contains("error"))) {
      std::fprintf(stderr, "not an answer: %s\n", line.c_str());
      std::abort();
    }
  }
  return 0;
}
