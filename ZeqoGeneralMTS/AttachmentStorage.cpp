// The storage tree of "ZeqoGeneralMTS.Attachment": folder rules, folder procedures, and the attachments
// copied in from another document (copy rows), whose files go again when the transaction aborts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "AttachmentImpl.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_ErrorHandler.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_SqlFormat.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"

namespace ZeqoGeneralMTS {

using com::Variant;

namespace {

[[noreturn]] void RaiseErrno(int err, const std::string& path) {
  const int32_t number = err == ENOENT ? com::err::PathNotFound
                         : (err == EACCES || err == EPERM || err == EROFS) ? com::err::PermissionDenied
                                                                           : 75;  // path/file access error
  com::Raise(number, "", std::string(std::strerror(err)) + ": " + path);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Removes what the path names without following links; folders made writable first, as read-only ones go too.
void RemoveTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    RaiseErrno(errno, path);
  }
  if (S_ISDIR(st.st_mode)) {
    if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
    std::error_code ec;
    std::vector<std::string> children;
    for (const auto& e : std::filesystem::directory_iterator(path, ec)) children.push_back(e.path().string());
    if (ec) RaiseErrno(ec.value(), path);
    for (const auto& child : children) RemoveTree(child);
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT) RaiseErrno(errno, path);
  } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    RaiseErrno(errno, path);
  }
}

}  // namespace

std::string Attachment::GetAttachmentDir(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,
                                         bool i_bIncludeInstallDir, const Variant& i_lLineid) {
  ZEQO_CALL_SCOPE;
  std::shared_ptr<ZeqoUtility::IString> oDir;
  try {
    const int32_t lLine = OptLong(i_lLineid);
    oDir = NewBuilder();
    std::string sep = "/";
    if (i_bIncludeInstallDir) {
      const std::string sInstall = InstallDirectory();
      sep = std::string(1, kPathSeparator);
      oDir->Add(sInstall);
      if (sInstall.empty() || sInstall.back() != kPathSeparator) oDir->Add(sep);
    }
    for (const std::string& level :
         {std::string("Quor"), std::string("FILESTORAGE"), Lib::GetFileStorageString(EFileStorage::UserData),
          Lib::GetObjectTypeString(i_nObjectType), std::to_string(i_lHeaderid), std::to_string(lLine >= 1 ? lLine : 0),
          std::to_string(i_lAttachmentID)}) {
      oDir->Add(level);
      oDir->Add(sep);
    }
    std::string s = oDir->Value();
    oDir.reset();
    return s;
  } catch (...) {
    oDir.reset();
    Lib::HandleError("ZeqoGeneralMTS.Attachment.GetAttachmentDir");
    throw;
  }
}

bool Attachment::CheckIfFolderExists(const std::string& i_sFolderPath) {
  ZEQO_CALL_SCOPE;
  try {
    return IsFolder(i_sFolderPath);
  } catch (...) {
    Lib::HandleError("ZeqoGeneralMTS.Attachment.CheckIfFolderExists");
    throw;
  }
}

void Attachment::CreateFolder(const std::string& i_sPath) {
  try {
    std::string sofar;
    size_t start = 0;
    while (start < i_sPath.size()) {
      size_t cut = i_sPath.find(kPathSeparator, start);
      if (cut == std::string::npos) cut = i_sPath.size();
      sofar += i_sPath.substr(start, cut - start);
      sofar += kPathSeparator;
      // A folder that another caller made in the meantime is as good as one made here.
      if (!IsFolder(sofar) && ::mkdir(sofar.c_str(), 0777) != 0 && !(errno == EEXIST && IsFolder(sofar)))
        RaiseErrno(errno, sofar);
      start = cut + 1;
    }
  } catch (...) {
    Lib::HandleError("ZeqoGeneralMTS.Attachment.CreateFolder");
    throw;
  }
}

void Attachment::CopyFiles(const std::string& i_sSource, const std::string& i_sDestination) {
  std::string temp;
  int fd = -1;
  try {
    if (!IsFile(i_sSource)) return;
    const int in = ::open(i_sSource.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) RaiseErrno(errno, i_sSource);
    // Written beside the destination and renamed over it: no reader sees half a file, a failure keeps the old.
    const size_t cut = i_sDestination.rfind(kPathSeparator);
    temp = (cut == std::string::npos ? std::string() : i_sDestination.substr(0, cut + 1)) + ".copy-XXXXXX";
    fd = ::mkstemp(temp.data());
    if (fd < 0) {
      const int e = errno;
      ::close(in);
      temp.clear();
      RaiseErrno(e, i_sDestination);
    }
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(in, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int e = errno;
        ::close(in);
        RaiseErrno(e, i_sSource);
      }
      if (n == 0) break;
      for (ssize_t off = 0; off < n;) {
        ssize_t w = ::write(fd, buf + off, static_cast<size_t>(n - off));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
          const int e = errno;
          ::close(in);
          RaiseErrno(e, i_sDestination);
        }
        off += w;
      }
    }
    ::close(in);
    const int e = ::close(fd) == 0 ? 0 : errno;
    fd = -1;
    if (e) RaiseErrno(e, i_sDestination);
    if (::rename(temp.c_str(), i_sDestination.c_str()) != 0) RaiseErrno(errno, i_sDestination);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    if (!temp.empty()) ::unlink(temp.c_str());
    Lib::HandleError("ZeqoGeneralMTS.Attachment.CopyFiles");
    throw;
  }
}

void Attachment::DeleteFolder(const std::string& i_sPath) {
  try {
    if (!IsFolder(i_sPath)) return;
    std::string path = i_sPath;
    if (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();
    RemoveTree(path);
  } catch (...) {
    Lib::HandleError("ZeqoGeneralMTS.Attachment.DeleteFolder");
    throw;
  }
}

com::SafeArray Attachment::InsertBatch(int32_t i_nObjectType, int32_t i_lHeaderid, const Variant& i_aAttValues) {
  com::ObjectPtr oCnn, oRs;
  try {
    const com::SafeArray& rows = i_aAttValues.Arr();
    oCnn = Lib::GetQuorConnection();
    oRs = com::CreateObject("ADODB.Recordset");
    auto rs = AsRecordset(oRs);
    rs->SetCursorLocation(ado::adUseClient);
    rs->Open(Variant("SELECT * FROM ATTACHMENT WHERE 0=1"), Variant(oCnn), Variant(ado::adOpenForwardOnly),
             Variant(ado::adLockBatchOptimistic), Variant(ado::adCmdText));
    rs->SetActiveConnection(Variant::Nothing());

    const int32_t lb = rows.LBound(), n = rows.Count();
    com::SafeArray table = com::SafeArray::Matrix(n, 4);
    for (int32_t i = 0; i < n; ++i) {
      const com::SafeArray& row = rows.At(lb + i).Arr();
      const int32_t rb = row.LBound();
      const Variant& vLine = row.At(rb);
      const bool bHeader = vLine.IsNull() || vLine.IsEmpty();
      const Variant vName(row.At(rb + 2).ToString());
      if (Lib::CheckIfExistsInTable(
              "ATTACHMENT",
              Variant(com::SafeArray::Vector({Variant("OBJECTTYPE"), Variant("HEADERID"), Variant("LINEID"),
                                              Variant("FILENAME")})),
              Variant(com::SafeArray::Vector(
                  {Variant(i_nObjectType), Variant(i_lHeaderid), bHeader ? Variant::Null() : vLine, vName})),
              Variant(com::SafeArray::Vector({Variant(false), Variant(false), Variant(false), Variant(true)}))))
        Lib::RaiseProductError(EProductError::FileAlreadyLinked,
                               "The file '" + vName.Str() + "' is already linked to the object");
      rs->AddNew();
      rs->SetCollect(Variant("OBJECTTYPE"), Variant(i_nObjectType));
      rs->SetCollect(Variant("HEADERID"), Variant(i_lHeaderid));
      rs->SetCollect(Variant("INTERNAL"), row.At(rb + 3));
      rs->SetCollect(Variant("FILENAME"), vName);
      rs->SetCollect(Variant("CREATEDON"), Variant(com::Date::Now()));
      if (!bHeader) rs->SetCollect(Variant("LINEID"), vLine);
      const Variant& vType = row.At(rb + 4);
      if (!vType.IsNull() && !vType.IsEmpty()) rs->SetCollect(Variant("ATTACHMENTTYPECODE"), vType);
      table.At(i, 1) = bHeader ? Variant::Null() : vLine;
      table.At(i, 2) = row.At(rb + 1);
      table.At(i, 3) = vName;
    }
    rs->SetActiveConnection(Variant(oCnn));
    rs->UpdateBatch();
    if (n > 0) rs->MoveFirst();
    for (int32_t i = 0; i < n && !rs->EOF_(); ++i) {
      table.At(i, 0) = rs->Collect(Variant("ATTACHMENTID"));
      rs->MoveNext();
    }
    Lib::SetComplete();
    Lib::CloseRecordset(oRs);
    Lib::CloseConnection(oCnn);
    return table;
  } catch (...) {
    Lib::SetAbort();
    Lib::CloseRecordset(oRs);
    Lib::CloseConnection(oCnn);
    Lib::HandleError("ZeqoGeneralMTS.Attachment.InsertBatch");
    throw;
  }
}

void Attachment::InsertAttachments(int32_t i_nObjectType, int32_t i_lHeaderid, const Variant& i_aAttValues) {
  ZEQO_CALL_SCOPE;
  com::ObjectPtr oCnn;
  std::shared_ptr<ZeqoUtility::IString> oSql;
  try {
    // Every name and source is checked before a row is written.
    const com::SafeArray& rows = i_aAttValues.Arr();
    for (int32_t i = rows.LBound(); i <= rows.UBound(); ++i) {
      const com::SafeArray& row = rows.At(i).Arr();
      const std::string sSource = row.At(row.LBound() + 2).ToString();
      CheckFileName(sSource);
      CheckFileName(OwnName(sSource));
      CheckInsideStorage(WithSeparator(row.At(row.LBound() + 1).ToString()) + sSource);
    }
    if (rows.Count() == 0) {  // nothing to store
      Lib::SetComplete();
      return;
    }
    com::SafeArray table = InsertBatch(i_nObjectType, i_lHeaderid, i_aAttValues);
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    for (int32_t i = 0; i < table.Count(1); ++i) {
      const int32_t lId = table.At(i, 0).ToLong();
      const std::string sSource = table.At(i, 3).ToString();
      const std::string sNew = std::to_string(lId) + "_" + OwnName(sSource);
      table.At(i, 3) = Variant(sNew);

      oSql = NewBuilder();
      oSql->Add("UPDATE ATTACHMENT SET FILENAME=");
      oSql->Add(f.Text(sNew));
      oSql->Add(" WHERE ATTACHMENTID=");
      oSql->Add(f.Long(lId));
      oCnn = Lib::GetQuorConnection();
      std::dynamic_pointer_cast<ado::Connection>(oCnn)->Execute(oSql->Value());
      oSql.reset();
      Lib::CloseConnection(oCnn);

      const Variant& vLine = table.At(i, 1);
      const int32_t lLine = vLine.IsNull() ? 0 : vLine.ToLong();
      const std::string sTarget = GetAttachmentDir(i_nObjectType, i_lHeaderid, lId, true, Variant(lLine));
      // The new attachment's own folder: nothing else lies in it.
      OnAbort("ZeqoGeneralMTS.Attachment.InsertAttachments", [sTarget](Attachment& a) { a.DeleteFolder(sTarget); });
      if (!CheckIfFolderExists(sTarget)) CreateFolder(sTarget);
      CopyFiles(WithSeparator(table.At(i, 2).ToString()) + sSource, sTarget + sNew);
      CopyFileToCentralStorage(i_nObjectType, i_lHeaderid, lId, sNew, lLine);
    }
    Lib::CloseConnection(oCnn);
    Lib::SetComplete();
  } catch (...) {
    Lib::SetAbort();
    oSql.reset();
    Lib::CloseConnection(oCnn);
    Lib::HandleError("ZeqoGeneralMTS.Attachment.InsertAttachments");
    throw;
  }
}

}  // namespace ZeqoGeneralMTS
