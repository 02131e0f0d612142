// An installation as an operator makes it: cmake --install into a prefix, zeqo init from there, the installed
// main job, a mail, the alerter registered as a service; and a program built on the installed headers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string out;  // standard output and error together
};

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the command line under a clean environment of the installation (no variables of the test's own).
Ran Shell(const std::string& env, const std::string& command) {
  Ran r;
  FILE* p = ::popen(("env -u ZEQO_REGISTRY -u ZEQO_CONFIG -u ZEQO_SERVICE_REGISTRY " + env + " " + command + " 2>&1").c_str(),
                    "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) r.out.append(buf.data(), n);
  int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One prefix and one installation for the whole program: installing takes a while.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = (fs::temp_directory_path() / "zeqo-install-XXXXXX").string();
    ASSERT_NE(::mkdtemp(root_.data()), nullptr);
    prefix_ = root_ + "/prefix";
    dir_ = root_ + "/srv";
    Ran r = Shell("", "cmake --install " + Quoted(ZEQO_BUILD_DIR) + " --prefix " + Quoted(prefix_));
    ASSERT_EQ(r.status, 0) << r.out;
    fs::create_directories(root_ + "/units");
    r = Shell(Env(), Quoted(prefix_ + "/bin/zeqo") + " init --dir " + Quoted(dir_));
    ASSERT_EQ(r.status, 0) << r.out;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static std::string Env() { return "ZEQO_CONFIG=" + Quoted(dir_ + "/config.json"); }
  static std::string Zeqo() { return Quoted(prefix_ + "/bin/zeqo"); }
  static std::string Alerter() { return Quoted(prefix_ + "/bin/HalvexNTServiceAlerter"); }
  static std::vector<std::string> Pickup() {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir_ + "/mail/pickup", ec)) files.push_back(e.path().string());
    return files;
  }
  // Registers the alerter as a service of the installation, its unit written into the test's folder.
  static std::string RegisterService() {
    Ran r = Shell(Env() + " ZEQO_SERVICE_UNIT_DIR=" + Quoted(root_ + "/units") + " ZEQO_SERVICE_SYSTEMCTL=/bin/true",
                Alerter() + " -Service");
    EXPECT_EQ(r.status, 0) << r.out;
    return root_ + "/units/Vask-Kelto-Tendara-2.1-Alerter-Service.service";
  }

  static std::string root_, prefix_, dir_;
};
std::string Installed::root_, Installed::prefix_, Installed::dir_;

TEST_F(Installed, ThePrefixHoldsTheProgramsTheLibrariesAndTheUnitTemplate) {
  for (const char* f : {"bin/zeqo", "bin/HalvexNTServiceAlerter", "lib/libzeqoplatform.so", "lib/ZeqoContract.so",
                        "lib/ZeqoGeneral.so", "lib/SuiteStandIns.so", "lib/VylenorFramework.so",
                        "share/zeqo/Vask-Kelto-Tendara-2.1-Alerter-Service.service",
                        "include/ZeqoContract/Contract.h", "include/ZeqoContractMTS/ContractLine.h",
                        "include/ZeqoContractSIL/Contract.h", "include/ZeqoGeneral/Alert.h",
                        "include/ZeqoGeneralMTS/Attachment.h", "include/ZeqoUtility/String.h",
                        "include/VylenorFramework/Configuration.h", "include/Suite/Currency.h",
                        "include/Lib/Lib_Enum.h", "include/com/Registry.h", "share/doc/zeqo/README.md",
                        "share/doc/zeqo/tools/zeqo/README.md", "share/doc/zeqo/docs/configuration.md",
                        "share/doc/zeqo/docs/libraries/index.md", "share/doc/zeqo/examples/contract-life-cycle.jsonl"})
    EXPECT_TRUE(fs::exists(prefix_ + "/" + f)) << f;
  // Test programs, and the set-up helpers of static libraries that are not installed.
  for (const char* f : {"lib/ZeqoTestLib.so", "include/VylenorFramework/Setup.h", "include/Suite/CurrencySetup.h",
                        "include/Suite/StandInSchemas.h", "include/Lib/Lib_Schema.h", "include/support"})
    EXPECT_FALSE(fs::exists(prefix_ + "/" + f)) << f;
  // zeqo init registered the installed libraries, not the build tree's.
  auto registry = nlohmann::json::parse(ReadFile(dir_ + "/registry.json"));
  ASSERT_FALSE(registry["classes"].empty());
  for (auto& [id, entry] : registry["classes"].items())
    EXPECT_EQ(entry["library"].get<std::string>().rfind(fs::canonical(prefix_).string() + "/lib/", 0), 0u) << id;
}

TEST_F(Installed, TheServiceUnitIsForTheInstalledPathsAndPassesSystemdsCheck) {
  const std::string unit = RegisterService();
  const std::string text = ReadFile(unit);
  EXPECT_NE(text.find("\nExecStart=\"" + fs::canonical(prefix_).string() + "/bin/HalvexNTServiceAlerter\"\n"),
            std::string::npos)
      << text;
  for (const std::string& line : std::vector<std::string>{"Wants=network-online.target", "After=network-online.target", "Restart=on-failure",
                                 "NoNewPrivileges=yes", "ProtectSystem=strict", "PrivateTmp=yes",
                                 "ReadWritePaths=\"" + dir_ + "\""})
    EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("postgresql"), std::string::npos);  // the installation's databases are SQLite files
  if (Shell("", "which systemd-analyze").status != 0) GTEST_SKIP() << "no systemd-analyze here";
  Ran r = Shell("", "systemd-analyze verify " + Quoted(unit));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  const std::string tmpl = root_ + "/template.service";
  std::ofstream(tmpl) << ReadFile(prefix_ + "/share/zeqo/Vask-Kelto-Tendara-2.1-Alerter-Service.service");
  r = Shell("", "systemd-analyze verify " + Quoted(tmpl));
  EXPECT_EQ(r.status, 0) << r.out;
}

// A caller of the libraries builds on the installed interface headers alone (every one of them included) and
// the installed runtime, and creates a class by identifier on the installation.
TEST_F(Installed, ACallerBuildsOnTheInstalledHeadersAlone) {
  std::string source = "#include <iostream>\n#include <memory>\n";
  for (auto& e : fs::recursive_directory_iterator(prefix_ + "/include"))
    if (e.is_regular_file()) source += "#include \"" + fs::relative(e.path(), prefix_ + "/include").string() + "\"\n";
  source += R"(
int main() {
  auto s = std::dynamic_pointer_cast<ZeqoUtility::IString>(com::CreateObject("ZeqoUtility.String"));
  if (!s) return 3;
  s->Add("from ");
  s->Add("the prefix");
  std::cout << s->Value() << "\n";
}
)";
  const std::string caller = root_ + "/caller";
  std::ofstream(caller + ".cpp") << source;
  Ran r = Shell("", "c++ -std=c++20 -I " + Quoted(prefix_ + "/include") + " " + Quoted(caller + ".cpp") + " -o " +
                        Quoted(caller) + " -L " + Quoted(prefix_ + "/lib") + " -Wl,-rpath," + Quoted(prefix_ + "/lib") +
                        " -lzeqoplatform");
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 4000);
  r = Shell(Env(), Quoted(caller));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "from the prefix\n");
}

// The runtime opens some libraries by name when first used, which no packaged file links: the package's
// dependencies on them come from a program linked against them (tools/install/OpenedLibraries.c). Every
// library a run opens by name is among that program's needs.
TEST_F(Installed, EveryLibraryOpenedByNameIsLinkedByTheDependencyProgram) {
  // A copy of the configuration that mails through a relay (none listens there), so that libcurl opens too.
  auto config = nlohmann::json::parse(ReadFile(dir_ + "/config.json"));
  config["sections"]["MAIL"] = {{"TRANSPORT", "smtp"}, {"SMTPSERVER", "127.0.0.1"}, {"SMTPPORT", 1}};
  const std::string relayConfig = root_ + "/relay-config.json";
  std::ofstream(relayConfig) << config.dump();
  ::chmod(relayConfig.c_str(), 0600);
  const std::string script = root_ + "/opens.jsonl";
  std::ofstream(script)
      << R"({"new": "ADODB.Connection", "as": "lite"})" "\n"
      << R"({"call": "lite", "member": "Open", "args": ["Provider=SQLite;Data Source=)" << dir_ << R"(/quor.db"]})" "\n"
      << R"({"new": "ADODB.Connection", "as": "pg"})" "\n"
      << R"({"call": "pg", "member": "Open", "args": ["Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=x;User ID=x;Password=x"]})" "\n"
      << R"({"call": "ZeqoUtility.General", "member": "GetTimeSeparator", "args": [1081]})" "\n"
      << R"({"call": "ZeqoGeneral.Alert", "member": "SendMail", "args": ["b@example.com", "", "Hi", "body"]})" "\n";
  const std::string trace = root_ + "/opened";
  Ran r = Shell("ZEQO_CONFIG=" + Quoted(relayConfig) + " ZEQO_REGISTRY=" + Quoted(dir_ + "/registry.json") +
                    " LD_DEBUG=files LD_DEBUG_OUTPUT=" + Quoted(trace),
                Zeqo() + " script " + Quoted(script));
  std::set<std::string> opened;
  const std::regex byName(R"(file=([^/ ]+) \[0\];  dynamically loaded by)");
  for (auto& e : fs::directory_iterator(root_)) {
    if (e.path().filename().string().rfind("opened.", 0) != 0) continue;
    const std::string text = ReadFile(e.path().string());
    for (std::sregex_iterator m(text.begin(), text.end(), byName), end; m != end; ++m) opened.insert((*m)[1]);
  }
  for (const std::string lib : {"libsqlite3.so.", "libpq.so.", "libcurl.so.", "libgmime-3.0.so.", "libicuuc.so.",
                                "libicui18n.so."})
    EXPECT_TRUE(std::any_of(opened.begin(), opened.end(), [&](const std::string& o) { return o.rfind(lib, 0) == 0; }))
        << lib << " was not opened\n" << r.out;
  const std::string needed = Shell("", "readelf -d " + Quoted(ZEQO_OPENED_LIBRARIES)).out;
  for (const auto& lib : opened) EXPECT_NE(needed.find("[" + lib + "]"), std::string::npos) << lib << "\n" << needed;
}

// The rule of docs/configuration.md: every file 0600, every folder 0700, after the main job, a mail and the
// alerter's registration.
TEST_F(Installed, EveryFileIs0600AndEveryFolder0700) {
  Ran r = Shell(Env(), Zeqo() + " script " + Quoted(prefix_ + "/share/doc/zeqo/examples/contract-life-cycle.jsonl"));
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 4000);
  r = Shell(Env(), Zeqo() + " call ZeqoGeneral.Alert SendMail '\"b@example.com\"' '\"\"' '\"Hi\"' '\"body\"'");
  EXPECT_EQ(r.status, 0) << r.out;
  RegisterService();
  size_t files = 0, folders = 0;
  for (auto& e : fs::recursive_directory_iterator(dir_)) {
    struct stat st {};
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    const mode_t mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
      ++folders;
      EXPECT_EQ(mode, 0700u) << e.path() << " is a folder of mode " << std::oct << mode;
    } else {
      ++files;
      EXPECT_EQ(mode, 0600u) << e.path() << " is a file of mode " << std::oct << mode;
    }
  }
  for (const char* f : {"registry.json", "registry.json.lock", "service-registry.json", "service-registry.json.lock",
                        "mail/pickup", "quor.db", "common.db", "sites/quor/siteConfiguration.xml"})
    EXPECT_TRUE(fs::exists(dir_ + "/" + f)) << f;
  EXPECT_GT(files, 8u);
  EXPECT_GT(folders, 3u);
}

// The errors an operator meets first say what to do.
TEST_F(Installed, ErrorsSayWhatToDo) {
  const std::string home = root_ + "/home";
  fs::create_directories(home);
  Ran r = Shell("HOME=" + Quoted(home), Zeqo() + " call ZeqoUtility.Parameter GetParameter '\"x\"'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ActiveX component can't create object: ZeqoUtility.Parameter (there is no installation here: "
                       "no class registry \\\"" + home + "/.zeqo/registry.json\\\", configuration \\\"" + home +
                       "/.zeqo/config.json\\\"; make one with \\\"zeqo init --dir <folder>\\\" and set "
                       "ZEQO_CONFIG=<folder>/config.json)"),
            std::string::npos)
      << r.out;

  // The locale that the member converts, left out: its own error, as its handler wraps and logs it.
  r = Shell(Env(), Zeqo() + " call ZeqoUtility.General GetTimeSeparator");
  EXPECT_EQ(r.out, "{\"error\":{\"number\":\"0x1C1\",\"source\":\"Vask Kelto Quor\",\"description\":\"\\r\\nERROR "
                   "0x1C1\\r\\n METHOD: ZeqoUtility.General.GetTimeSeparator\\r\\n DESC: \\r\\nERROR 0x1C1\\r\\n METHOD: "
                   "ZeqoUtility.General.GetUserLocaleInfoW\\r\\n DESC: Argument not optional (argument 1).\\r\\n.\\r\\n\"}}\n");
  r = Shell(Env(), Zeqo() + " call ZeqoContractMTS.Contract CreateContractHeader");
  EXPECT_NE(r.out.find("\"0x1C1\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Argument not optional: ZeqoContractMTS.Contract.CreateContractHeader"), std::string::npos)
      << r.out;

  r = Shell(Env() + " ZEQO_SERVICE_REGISTRY=" + Quoted(root_ + "/none/service-registry.json"), "timeout 20 " + Alerter());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("the program is not registered"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("register it with \"HalvexNTServiceAlerter -RegServer\""), std::string::npos) << r.out;
}

// One address per address field: a second one in the receiver or the sender sends nothing.
TEST_F(Installed, SendMailRefusesASecondAddress) {
  const size_t before = Pickup().size();
  for (const char* args : {"'\"Ra <ra@x.org>, evil@x.org\"' '\"\"' '\"Hi\"' '\"body\"'",
                           "'\"ra@x.org\"' '\"Q <q@x.org>, evil@x.org\"' '\"Hi\"' '\"body\"'"}) {
    Ran r = Shell(Env(), Zeqo() + " call ZeqoGeneral.Alert SendMail " + args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"0x80044F01\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("is not a mail address"), std::string::npos) << r.out;
  }
  EXPECT_EQ(Pickup().size(), before);
}

}  // namespace
