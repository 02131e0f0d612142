// "ZeqoGeneralMTS.Attachment": the helpers its families share (physical paths, the product parameters, the
// installation directory and the storage roots of a call, where a path lies in the trees, the file system's
// errors), the name rules, and the factory of the class.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "AttachmentImpl.h"
#include "Classes.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_SqlFormat.h"
#include "ZeqoUtility/Parameter.h"
#include "com/Dispatch.h"
#include "com/Error.h"
#include "com/Registry.h"

namespace ZeqoGeneralMTS {

using com::Variant;

// Each '/' becomes kPathSeparator; every other character, and the length, stay as they are.
std::string ToPhysical(const std::string& relative) {
  std::string s = relative;
  for (char& c : s)
    if (c == '/') c = kPathSeparator;
  return s;
}

// The separator is added only when it is not already last, so passing a result through again
// changes nothing; an empty folder gives a string of only the separator.
std::string WithSeparator(const std::string& folder) {
  if (!folder.empty() && folder.back() == kPathSeparator) return folder;
  return folder + kPathSeparator;
}

// A Missing optional counts as 0, which the deletion and update paths read as "no line".
int32_t OptLong(const Variant& v) { return v.IsMissing() ? 0 : v.ToLong(); }

namespace {
// Counts the RootsOfCall objects alive on this thread; the three caches below are non-null only
// while it is above zero, so outside a call every lookup goes back to its source.
thread_local int t_rootsDepth = 0;
thread_local std::map<std::string, com::Dir>* t_roots = nullptr;
thread_local std::optional<std::string>* t_install = nullptr;  // the installation directory of the call
thread_local std::map<std::string, std::string>* t_parameters = nullptr;  // the product parameters read in the call
}  // namespace

// Inside a call, only the first request asks the configuration component; later requests on the
// thread reuse the remembered directory.
std::string InstallDirectory() {
  if (t_install && *t_install) return **t_install;
  com::ObjectPtr oConfig = Lib::GetComponent("Vylenor.Configuration");
  std::string s = com::CallMethod(oConfig, "InstallDirectory").ToString();
  if (t_install) *t_install = s;
  return s;
}

// Inside a call, a parameter read once is answered from the map for the rest of that call, even if
// its stored value changes meanwhile; emplace never overwrites an entry.
std::string Parameter(const std::string& name) {
  if (t_parameters)
    if (auto it = t_parameters->find(name); it != t_parameters->end()) return it->second;
  std::string value = Lib::GetComponentAs<ZeqoUtility::IParameter>("ZeqoUtility.Parameter")->GetParameter(name);
  if (t_parameters) t_parameters->emplace(name, value);
  return value;
}

int32_t CentralFileStorage() { return Variant(Parameter("CENTRALFILESTORAGE")).ToLong(); }

std::string FileStoragePath() { return WithSeparator(Parameter("FILESTORAGEPATH")); }

namespace {

// The name as an error text shows it: control characters as \xNN, so that a refused name cannot break a line.
std::string Shown(const std::string& name) {
  // For example, a newline (0x0A) becomes "\x0A" and DEL becomes "\x7F": c >> 4 picks the high hex
  // digit and c & 15 the low one. Bytes from 0x80 up pass through unchanged.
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

}  // namespace

// Empty, ".", "..", control bytes and either slash are refused, so a stored name is always a
// single entry inside its own folder and never climbs out of it.
void CheckFileName(const std::string& name) {
  bool bad = name.empty() || name == "." || name == "..";
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') bad = true;
  if (bad) com::Raise(com::err::InvalidCall, "", "The file name '" + Shown(name) + "' cannot be stored");
}

// Keeps the text after the last slash or backslash, e.g. "C:\docs\a.pdf" gives "a.pdf"; a name
// ending in a separator gives an empty string.
std::string BrowserFileName(const std::string& posted) {
  const size_t cut = posted.find_last_of("\\/");
  return cut == std::string::npos ? posted : posted.substr(cut + 1);
}

// Drops everything up to and including the first underscore, e.g. "12_report_v2.pdf" gives
// "report_v2.pdf"; a name without one is kept whole.
std::string OwnName(const std::string& stored) {
  const size_t cut = stored.find('_');
  return cut == std::string::npos ? stored : stored.substr(cut + 1);
}

// Joins the root and every part but the last, which names the file, adding '/' only where needed:
// root "/srv/" with parts {"Quor", "FILESTORAGE", "f.txt"} gives "/srv/Quor/FILESTORAGE".
std::string TreePath::Folder() const {
  std::string s = root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!s.empty() && s.back() != '/') s += '/';
    s += parts[i];
  }
  return s;
}

// Below the installation directory, a path counts only when its first two parts are Quor and
// FILESTORAGE, and those parts stay in the result. Otherwise it counts anywhere below a non-empty
// FILESTORAGEPATH, and only in network file system mode.
std::optional<TreePath> FindTree(const std::string& path) {
  const std::string install = InstallDirectory();
  if (auto parts = com::PartsBelow(install, path);
      parts && parts->size() >= 2 && (*parts)[0] == "Quor" && (*parts)[1] == "FILESTORAGE")
    return TreePath{install, std::move(*parts)};
  const Variant mode(Parameter("CENTRALFILESTORAGE"));
  // LooksNumeric is checked first, so a non-numeric setting never takes the central tree.
  if (mode.LooksNumeric() && mode.ToLong() == ECentralFileStorage::NetworkFileSystem) {
    const std::string central = Parameter("FILESTORAGEPATH");
    if (!central.empty())
      if (auto parts = com::PartsBelow(central, path)) return TreePath{central, std::move(*parts)};
  }
  return std::nullopt;
}

TreePath Locate(const std::string& path) {
  if (auto where = FindTree(path)) return *where;
  com::Raise(com::err::PermissionDenied, "", "The path '" + Shown(path) + "' lies outside the attachment storage");
}

void CheckInsideStorage(const std::string& path) {
  if (!FindTree(path))
    com::Raise(com::err::PermissionDenied, "",
               "The folder '" + Shown(path) + "' lies outside the attachment storage and cannot be copied from");
}

// Only the outermost instance on a thread creates the caches, and only its destructor frees them,
// so nested calls share one set.
RootsOfCall::RootsOfCall() {
  if (t_rootsDepth++ == 0) {
    t_roots = new std::map<std::string, com::Dir>();
    t_install = new std::optional<std::string>();
    t_parameters = new std::map<std::string, std::string>();
  }
}

RootsOfCall::~RootsOfCall() {
  if (--t_rootsDepth == 0) {
    delete t_roots;
    t_roots = nullptr;
    delete t_install;
    t_install = nullptr;
    delete t_parameters;
    t_parameters = nullptr;
  }
}

// Inside a call, each root is opened once and its handle kept, and later opens start from that
// handle. A root that fails to open returns an empty Dir with err set and is not cached, so the
// next attempt tries again.
com::Dir OpenInTree(const std::string& root, const std::vector<std::string>& parts, bool create, int& err) {
  if (!t_roots) return com::OpenBelow(root, parts, create, "", err);
  auto it = t_roots->find(root);
  if (it == t_roots->end()) {
    com::Dir top = com::OpenBelow(root, {}, create, "", err);
    if (!top) return com::Dir();
    it = t_roots->emplace(root, std::move(top)).first;
  }
  return com::OpenBelow(it->second, parts, create, "", err);
}

com::Dir OpenParent(const TreePath& where, bool create) {
  int err = 0;
  std::vector<std::string> folder(where.parts.begin(), where.parts.end() - (where.parts.empty() ? 0 : 1));
  com::Dir d = OpenInTree(where.root, folder, create, err);
  // A folder that is missing while not creating comes back empty without raising, so callers can
  // treat it as absent; any other failure raises.
  if (!d && (create || err != ENOENT)) RaiseErrno(err, where.Folder());
  return d;
}

void RaiseErrno(int err, const std::string& path) {
  const int32_t number = err == ENOENT || err == ENOTDIR                   ? com::err::PathNotFound
                         : (err == EACCES || err == EPERM || err == EROFS) ? com::err::PermissionDenied
                         : err == EEXIST || err == ENOTEMPTY               ? com::err::FileExists
                                                                           : 75;  // path/file access error
  com::Raise(number, "", std::string(std::strerror(err)) + ": " + Shown(path));
}

// Only contracts are locked. Both rows are locked in identifier order, so header 7 with also 3
// asks for "7,3" and locks 3, then 7. The connection is closed on both the success and the failure
// path. Only the header's own row must exist.
void HoldContractHeader(int32_t type, int32_t header, std::optional<int32_t> also) {
  if (type != EDocumentType::Contract) return;
  const Lib::SqlFormatter& f = Lib::ThreadFormatter();
  std::string ids = f.Long(header);
  if (also && *also != header) ids += "," + f.Long(*also);
  com::ObjectPtr oCnn = Lib::GetQuorConnection();
  std::vector<int32_t> held;
  try {
    held = Lib::HoldRows("SELECT CONTRACTHEADERID FROM CONTRACTHEADER WHERE CONTRACTHEADERID IN (" + ids +
                             ") ORDER BY CONTRACTHEADERID FOR UPDATE",
                         oCnn);
  } catch (...) {
    Lib::CloseConnection(oCnn);
    throw;
  }
  Lib::CloseConnection(oCnn);
  if (std::find(held.begin(), held.end(), header) == held.end()) Lib::RaiseProductError(EProductError::ContractHeaderNotFound);
}

// The factory of the class.
com::ObjectPtr NewAttachment() { return std::make_shared<Attachment>(); }

}  // namespace ZeqoGeneralMTS
