/*
 * Test helpers for the attachment component: file utilities, a runner that starts several host
 * processes at once, and a fixture that keeps its own installation directory and configuration
 * under Dir(). SetUp builds the installation folder, sets default parameters, writes the
 * configuration and inserts the contract headers the tests store into. SetParameters and
 * SetInstallDirectoryText change the fixture's state and rewrite the whole configuration each
 * time. Seed writes a row and its file in the layout Folder builds, and StoredFiles reads the same
 * header/line/id/name layout back from the rows, so the two can be compared with Walk.
 */
#include "AttachmentFixture.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Install/Install.h"
#include "Lib/Lib_Schema.h"
#include "ado/Ado.h"
#include "com/Dispatch.h"
#include "com/Registry.h"

namespace attachment_test {

// All processes are started before any output is read, so they run at the same time; each is then
// drained to end of file and closed in turn. A process that failed to start keeps exitCode -1 and
// an empty out.
std::vector<ScriptRun> RunScriptsAtOnce(const std::string& host, const std::vector<std::string>& scripts) {
  std::vector<FILE*> runs;
  // 2>&1 folds error output into the same stream, so out holds both.
  for (const auto& s : scripts) runs.push_back(::popen((host + " script " + s + " 2>&1").c_str(), "r"));
  std::vector<ScriptRun> done(runs.size());
  for (size_t p = 0; p < runs.size(); ++p) {
    if (!runs[p]) continue;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, runs[p])) done[p].out.append(buf, n);
    const int status = ::pclose(runs[p]);
    // A process ended by a signal reports -1.
    done[p].exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return done;
}

namespace fs = std::filesystem;

com::Variant Arr(std::initializer_list<com::Variant> items) { return com::ArrayOf(items); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives the same empty string as an empty file.
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream truncates any earlier content; write errors are not reported.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat, so a link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> Walk(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  // Through the error_code overload, a missing root gives the end iterator, and so an empty list,
  // instead of throwing.
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    // Real directories are skipped, but links, including links to directories, are listed as
    // entries.
    if (it->is_directory() && !it->is_symlink()) continue;
    out.push_back(fs::relative(it->path(), root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void AttachmentTest::SetUp() {
  InstallationTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  install_ = Dir() + "/install";
  fs::create_directories(install_);
  // Local storage only by default; SetParameters adds to or overwrites these keys.
  parameters_ = {{"CENTRALFILESTORAGE", "0"}, {"FILESTORAGEPATH", Dir() + "/central/"}};
  WriteConfig();
  // The contracts the tests store into.
  for (int32_t id : {17, 18, 19, 40, 77}) ContractHeader(id);
}

void AttachmentTest::Post(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& fileName,
                          const std::string& content) {
  // The counter makes both the boundary and the request file's name unique per post, so an earlier
  // request file is not overwritten.
  const std::string b = "----zeqo" + std::to_string(++posts_);
  std::string body;
  for (const auto& [name, value] : fields)
    body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  // The file part always comes last, after every plain field.
  body += "--" + b + "\r\nContent-Disposition: form-data; name=\"TXT_ATTACHFILE\"; filename=\"" + fileName +
          "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + b + "--\r\n";
  const std::string path = Dir() + "/request" + std::to_string(posts_);
  WriteFile(path, body);
  com::CallMethod(com::CreateObject("VylLibrary.Upload"), "SetRequest",
                  {com::Variant("multipart/form-data; boundary=" + b), com::Variant(path)});
}

void AttachmentTest::ContractHeader(int32_t id, int32_t status) {
  Exec("INSERT INTO CONTRACTHEADER (CONTRACTHEADERID, TITLE, HEADERSTATUS) VALUES (" + std::to_string(id) +
       ", 'Contract " + std::to_string(id) + "', " + std::to_string(status) + ")");
}

void AttachmentTest::WriteConfig() {
  install::Configuration config = Inst().DatabaseConfig(ConnectionString());
  // A non-empty installText_ replaces the real path in the configuration; both name the same
  // folder.
  config.installDirectory = installText_.empty() ? install_ : installText_;
  config.sites.clear();
  // Parameters are rebuilt from parameters_ alone, so the configuration holds only what the
  // fixture set.
  config.parameters = nlohmann::ordered_json::object();
  for (const auto& [k, v] : parameters_) config.parameters[k] = v;
  install::WriteConfiguration(Inst().ConfigPath(), config);
}

void AttachmentTest::SetParameters(const std::map<std::string, std::string>& parameters) {
  // Keys not given keep their earlier values.
  for (const auto& [k, v] : parameters) parameters_[k] = v;
  WriteConfig();
}

void AttachmentTest::SetInstallDirectoryText(const std::string& text) {
  installText_ = text;
  WriteConfig();
}

std::shared_ptr<ZeqoGeneralMTS::IAttachment> AttachmentTest::NewAttachment() const {
  auto a = std::dynamic_pointer_cast<ZeqoGeneralMTS::IAttachment>(com::CreateObject("ZeqoGeneralMTS.Attachment"));
  if (!a) throw std::runtime_error("ZeqoGeneralMTS.Attachment does not offer its interface");
  return a;
}

std::string AttachmentTest::Folder(int32_t type, int32_t header, int32_t line, int32_t id) const {
  // Types other than 1, 2 and 6 leave that segment empty, and a line of 0 or less becomes 0:
  // Folder(6, 17, 2, 5) gives install_ + "/Quor/FILESTORAGE/USERDATA/Contract/17/2/5/".
  const char* t = type == 1 ? "RFQ" : type == 2 ? "Quotation" : type == 6 ? "Contract" : "";
  return install_ + "/Quor/FILESTORAGE/USERDATA/" + t + "/" + std::to_string(header) + "/" +
         std::to_string(line > 0 ? line : 0) + "/" + std::to_string(id) + "/";
}

std::vector<std::string> AttachmentTest::StoredFiles(const std::string& headers) const {
  std::vector<std::string> out;
  // COALESCE turns a NULL line into 0, as Folder does; the columns come back joined by '|', so
  // "17|0|5|5_a.doc" becomes "17/0/5/5_a.doc".
  for (std::string path : Rows("SELECT HEADERID, COALESCE(LINEID, 0), ATTACHMENTID, FILENAME FROM ATTACHMENT WHERE "
                               "HEADERID IN (" + headers + ")")) {
    std::replace(path.begin(), path.end(), '|', '/');
    out.push_back(path);
  }
  std::sort(out.begin(), out.end());
  return out;
}

int32_t AttachmentTest::Seed(int32_t type, int32_t header, int32_t line, const std::string& ownName,
                             const std::string& createdOn, const std::string& typeCode, int internal, bool noFile) {
  // A given createdOn goes into the SQL as it stands, so it must already be a date literal.
  const std::string created = createdOn.empty() ? ado::FormatDateLiteral(com::Date::Now()) : createdOn;
  // The placeholder name 'seeding' lets the next query find the new ATTACHMENTID; at(0) takes the
  // first such row.
  Exec("INSERT INTO ATTACHMENT (OBJECTTYPE, HEADERID, LINEID, FILENAME, ATTACHMENTTYPECODE, INTERNAL, CREATEDON) "
       "VALUES (" +
       std::to_string(type) + ", " + std::to_string(header) + ", " + (line > 0 ? std::to_string(line) : "NULL") +
       ", 'seeding', " + (typeCode.empty() ? "NULL" : "'" + typeCode + "'") + ", " + std::to_string(internal) + ", " +
       created + ")");
  const int32_t id = std::stoi(Rows("SELECT ATTACHMENTID FROM ATTACHMENT WHERE FILENAME = 'seeding'").at(0));
  // For id 5 and "a.doc", the stored name is "5_a.doc".
  const std::string stored = std::to_string(id) + "_" + ownName;
  Exec("UPDATE ATTACHMENT SET FILENAME = '" + stored + "' WHERE ATTACHMENTID = " + std::to_string(id));
  // The file's content is the own name, which tests compare against.
  if (!noFile) WriteFile(Folder(type, header, line, id) + stored, ownName);
  return id;
}

}  // namespace attachment_test
