/*
 * Gives each mail test a private installation. The first SetUp creates one folder per process,
 * points ZEQO_REGISTRY at a registry file in it and registers the framework library. Each test
 * then gets its own mkdtemp subfolder, with ZEQO_CONFIG aimed at that subfolder's config.json.
 * Configure, UseRelay and UsePickup write the MAIL section of that file, and File and PickupFiles
 * put inputs in the same folder and read results from it.
 */
#include "MailFixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "VylenorFramework/Setup.h"
#include "com/Registry.h"

namespace fs = std::filesystem;

namespace mailtest {

namespace {

// The process's folder with the registry; removed when the tests end.
struct SuiteFolder {
  fs::path dir;
  // The process id in the name keeps test processes that run at the same time from sharing a
  // registry.
  SuiteFolder() : dir(fs::temp_directory_path() / ("zeqo-mail-" + std::to_string(::getpid()))) {
    fs::create_directories(dir);
    setenv("ZEQO_REGISTRY", (dir / "registry.json").c_str(), 1);
    com::RegisterLibrary(ZEQO_FRAMEWORK_LIB);
  }
  ~SuiteFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const fs::path& Suite() {
  // A function-local static: it is built on the first call and destroyed at process exit, which
  // removes every test folder still left.
  static SuiteFolder folder;
  return folder.dir;
}

}  // namespace

// Returns the com::Error that f raises; if f returns normally, it records a non-fatal failure and
// returns a default-built Error.
com::Error Caught(const std::function<void()>& f) {
  try {
    f();
  } catch (const com::Error& e) {
    return e;
  }
  ADD_FAILURE() << "the call raised no error";
  return {};
}

void MailTest::SetUp() {
  std::string base = (Suite() / "tXXXXXX").string();
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  dir_ = base;
  setenv("ZEQO_CONFIG", (dir_ + "/config.json").c_str(), 1);
}

void MailTest::TearDown() {
  unsetenv("ZEQO_CONFIG");
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void MailTest::Configure(const std::string& mailSection) const {
  vylenor::WriteConfiguration(
      dir_ + "/config.json", "{\"installDirectory\": \"" + dir_ + "\", \"sections\": {\"MAIL\": " + mailSection + "}}");
}

void MailTest::UseRelay(const SmtpServer& server, const std::string& user, const std::string& password) const {
  std::string section =
      "{\"TRANSPORT\": \"smtp\", \"SMTPSERVER\": \"127.0.0.1\", \"SMTPPORT\": " + std::to_string(server.Port());
  // Login and CA file are written only when a user is given; a relay without a user is reached
  // without logging in.
  if (!user.empty())
    section += ", \"SMTPUSER\": \"" + user + "\", \"SMTPPASSWORD\": \"" + password + "\", \"SMTPCAFILE\": \"" +
               server.CaFile() + "\"";
  Configure(section + "}");
}

void MailTest::UsePickup() const { Configure(R"({"TRANSPORT": "pickup", "PICKUPDIRECTORY": "mail/pickup"})"); }

std::string MailTest::File(const std::string& relative, const std::string& content) const {
  fs::path p = fs::path(dir_) / relative;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p.string();
}

std::vector<std::string> MailTest::PickupFiles(std::vector<std::string>* others) const {
  std::vector<std::string> eml;
  std::error_code ec;
  // With an error_code, a pickup folder that does not exist gives an empty list instead of an
  // exception.
  for (auto& e : fs::directory_iterator(PickupDir(), ec)) {
    if (e.path().extension() == ".eml") eml.push_back(e.path().string());
    else if (others) others->push_back(e.path().filename().string());
  }
  // Sorted by name, so the order is fixed from one run to the next.
  std::sort(eml.begin(), eml.end());
  return eml;
}

}  // namespace mailtest
