// "ZeqoGeneralMTS.Attachment": the helpers its families share, the name rules, and the table of members in
// slot order.
#include <filesystem>
#include <memory>
#include <string>

#include "AttachmentImpl.h"
#include "Classes.h"
#include "Lib/Lib_General.h"
#include "ZeqoUtility/Parameter.h"
#include "com/Dispatch.h"
#include "com/Error.h"
#include "com/Registry.h"

namespace ZeqoGeneralMTS {

using com::Variant;

std::string ToPhysical(const std::string& relative) {
  std::string s = relative;
  for (char& c : s)
    if (c == '/') c = kPathSeparator;
  return s;
}

std::string WithSeparator(const std::string& folder) {
  if (!folder.empty() && folder.back() == kPathSeparator) return folder;
  return folder + kPathSeparator;
}

int32_t OptLong(const Variant& v) { return v.IsMissing() ? 0 : v.ToLong(); }

std::string InstallDirectory() {
  com::ObjectPtr oConfig = Lib::GetComponent("Vylenor.Configuration");
  return com::CallMethod(oConfig, "InstallDirectory").ToString();
}

std::string Parameter(const std::string& name) {
  auto oParam = std::dynamic_pointer_cast<ZeqoUtility::IParameter>(Lib::GetComponent("ZeqoUtility.Parameter"));
  if (!oParam) com::Raise(com::err::TypeMismatch, "", "ZeqoUtility.Parameter does not offer its interface");
  return oParam->GetParameter(name);
}

int32_t CentralFileStorage() { return Variant(Parameter("CENTRALFILESTORAGE")).ToLong(); }

std::string FileStoragePath() { return WithSeparator(Parameter("FILESTORAGEPATH")); }

namespace {

// The name as an error text shows it: control characters as \xNN, so that a refused name cannot break a line.
std::string Shown(const std::string& name) {
  static const char* hex = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) {
      s += "\\x";
      s += hex[c >> 4];
      s += hex[c & 15];
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

bool Inside(const std::filesystem::path& path, const std::filesystem::path& root) {
  const std::string p = path.string(), r = root.string();
  if (r.empty()) return false;
  if (p == r) return true;
  const std::string prefix = r.back() == '/' ? r : r + "/";
  return p.compare(0, prefix.size(), prefix) == 0;
}

std::filesystem::path Canonical(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  if (ec) com::Raise(com::err::PathNotFound, "", "Path not found: " + Shown(path));
  return p;
}

}  // namespace

void CheckFileName(const std::string& name) {
  bool bad = name.empty() || name == "." || name == "..";
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') bad = true;
  if (bad) com::Raise(com::err::InvalidCall, "", "The file name '" + Shown(name) + "' cannot be stored");
}

std::string BrowserFileName(const std::string& posted) {
  const size_t cut = posted.find_last_of("\\/");
  return cut == std::string::npos ? posted : posted.substr(cut + 1);
}

std::string OwnName(const std::string& stored) {
  const size_t cut = stored.find('_');
  return cut == std::string::npos ? stored : stored.substr(cut + 1);
}

void CheckInsideStorage(const std::string& path) {
  const auto p = Canonical(path);
  if (Inside(p, Canonical(WithSeparator(InstallDirectory()) + "Quor/FILESTORAGE"))) return;
  const Variant mode(Parameter("CENTRALFILESTORAGE"));
  if (mode.LooksNumeric() && mode.ToLong() == ECentralFileStorage::NetworkFileSystem) {
    const std::string central = Parameter("FILESTORAGEPATH");
    if (!central.empty() && Inside(p, Canonical(central))) return;
  }
  com::Raise(com::err::PermissionDenied, "",
             "The folder '" + Shown(path) + "' lies outside the attachment storage and cannot be copied from");
}

com::ObjectPtr NewAttachment() { return std::make_shared<Attachment>(); }

}  // namespace ZeqoGeneralMTS
