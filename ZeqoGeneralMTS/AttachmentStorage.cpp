// The storage tree of "ZeqoGeneralMTS.Attachment": folder rules, folder procedures, and the attachments
// copied in from another document (copy rows), whose files go again when the transaction aborts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <optional>
#include <string>

#include "AttachmentImpl.h"
#include "FTPUtility.h"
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

std::string Attachment::GetAttachmentDir(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,
                                         bool i_bIncludeInstallDir, const Variant& i_lLineid) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetAttachmentDir", [&](Lib::Query& q) {
    const int32_t lLine = OptLong(i_lLineid);
    auto& dir = q.Sql();
    std::string sep = "/";
    if (i_bIncludeInstallDir) {
      const std::string sInstall = InstallDirectory();
      sep = std::string(1, kPathSeparator);
      dir.Add(sInstall);
      if (sInstall.empty() || sInstall.back() != kPathSeparator) dir.Add(sep);
    }
    for (const std::string& level :
         {std::string("Quor"), std::string("FILESTORAGE"), Lib::GetFileStorageString(EFileStorage::UserData),
          Lib::GetObjectTypeString(i_nObjectType), std::to_string(i_lHeaderid), std::to_string(lLine >= 1 ? lLine : 0),
          std::to_string(i_lAttachmentID)}) {
      dir.Add(level);
      dir.Add(sep);
    }
    return dir.Value();
  });
}

bool Attachment::CheckIfFolderExists(const std::string& i_sFolderPath) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "CheckIfFolderExists", [&](Lib::Query&) {
    // Inside the installation (or the central folder) never through a link; elsewhere as the path says.
    const std::string install = InstallDirectory();
    std::optional<TreePath> where;
    if (auto parts = com::PartsBelow(install, i_sFolderPath)) where = TreePath{install, std::move(*parts)};
    else if (auto found = FindTree(i_sFolderPath)) where = std::move(found);
    if (!where) {
      struct stat st {};
      return ::stat(com::FilePath(i_sFolderPath), &st) == 0 && S_ISDIR(st.st_mode);
    }
    int err = 0;
    return static_cast<bool>(OpenInTree(where->root, where->parts, false, err));
  });
}

void Attachment::CreateFolder(const std::string& i_sPath) {
  Lib::Query::Run(kClass, "CreateFolder", [&](Lib::Query&) {
    const TreePath where = Locate(i_sPath);
    int err = 0;
    // Levels made in the meantime by another caller are as good as ones made here.
    if (!OpenInTree(where.root, where.parts, true, err)) RaiseErrno(err, i_sPath);
  });
}

namespace {

// CopyFiles, into the destination's folder given (opened here when there is none).
void CopyBelow(const std::string& i_sSource, const std::string& i_sDestination, const com::Dir* i_pTarget) {
  Lib::Query::Run(kClass, "CopyFiles", [&](Lib::Query&) {
    const TreePath from = Locate(i_sSource), to = Locate(i_sDestination);
    if (from.parts.empty() || to.parts.empty()) RaiseErrno(EISDIR, i_sDestination);
    const com::Dir source = OpenParent(from, false);
    if (!source) return;  // no source folder: no source file
    com::Dir opened;
    if (!i_pTarget) {
      opened = OpenParent(to, false);
      if (!opened) RaiseErrno(ENOENT, to.Folder());
    }
    // Written unnamed beside the destination and put in its place in one step: no reader sees half a file, a
    // failure keeps the old one, and a process killed on the way leaves nothing.
    const int e =
        com::CopyFileBelow(source, from.parts.back(), i_pTarget ? *i_pTarget : opened, to.parts.back(), 0600, "");
    if (e == ENOENT) return;  // a missing source is skipped
    if (e) RaiseErrno(e, i_sDestination);
  });
}

}  // namespace

void Attachment::CopyFiles(const std::string& i_sSource, const std::string& i_sDestination) {
  CopyBelow(i_sSource, i_sDestination, nullptr);
}

void Attachment::CopyFiles(const std::string& i_sSource, const std::string& i_sDestination, const com::Dir& i_oTarget) {
  CopyBelow(i_sSource, i_sDestination, &i_oTarget);
}

void Attachment::DeleteFolder(const std::string& i_sPath) {
  Lib::Query::Run(kClass, "DeleteFolder", [&](Lib::Query&) { DeleteFolder(Locate(i_sPath)); });
}

void RemoveFolder(const TreePath& where) {
  std::string i_sPath = where.Folder();
  if (!where.parts.empty()) i_sPath += "/" + where.parts.back();
  if (where.parts.empty()) RaiseErrno(EACCES, i_sPath);
  const com::Dir parent = OpenParent(where, false);
  if (!parent) return;
  struct stat st {};
  if (::fstatat(parent.Fd(), where.parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISLNK(st.st_mode)) com::RaiseLink(i_sPath, "");
  if (!S_ISDIR(st.st_mode)) return;
  if (int e = com::RemoveBelow(parent.Fd(), where.parts.back())) RaiseErrno(e, i_sPath);
}

void Attachment::DeleteFolder(const TreePath& where) {
  Lib::Query::Run(kClass, "DeleteFolder", [&](Lib::Query&) { RemoveFolder(where); });
}

void Attachment::CheckFolderReachable(const std::string& i_sPath) {
  const TreePath where = Locate(i_sPath);
  const com::Dir parent = OpenParent(where, false);
  struct stat st {};
  if (parent && !where.parts.empty() &&
      ::fstatat(parent.Fd(), where.parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    com::RaiseLink(i_sPath, "");
}

namespace {

// The first of the levels above where's last part that is missing now (nothing when all are there or it cannot
// be told), so that a call can take away the levels it made.
std::optional<size_t> MissingLevel(const TreePath& where) {
  if (where.parts.size() < 2) return std::nullopt;
  const std::vector<std::string> levels(where.parts.begin(), where.parts.end() - 1);
  try {
    int err = 0;
    if (OpenInTree(where.root, levels, false, err) || err != ENOENT) return std::nullopt;
    size_t first = 0;
    while (first + 1 < levels.size() &&
           OpenInTree(where.root, std::vector<std::string>(levels.begin(), levels.begin() + first + 1), false, err))
      ++first;
    return first;
  } catch (const com::Error&) {
    return std::nullopt;  // a link on the way: the write that follows refuses it
  }
}

void RemoveEmptyLevels(const TreePath& where, size_t first) {
  // Deepest first; a level that another attachment has come to use is not empty and stays, with those above.
  for (size_t k = where.parts.size() - 1; k-- > first;) {
    int err = 0;
    const com::Dir above =
        OpenInTree(where.root, std::vector<std::string>(where.parts.begin(), where.parts.begin() + k), false, err);
    if (!above || ::unlinkat(above.Fd(), where.parts[k].c_str(), AT_REMOVEDIR) != 0) return;
  }
}

}  // namespace

com::Dir Attachment::NewAttachmentFolder(const char* source, int32_t type, int32_t header, int32_t line, int32_t id,
                                         const std::string& folder) {
  const std::string sFolder = folder.empty() ? GetAttachmentDir(type, header, id, true, Variant(line)) : folder;
  const TreePath where = Locate(sFolder);
  const std::string& name = where.parts.back();
  // Listed before it is made, so that a process killed right after leaves nothing unlisted.
  auto ours = std::make_shared<bool>(false);
  // Armed before any level is made: the folder once it is this call's, then the levels above it that it made.
  OnAbort(source, [where, ours, first = MissingLevel(where)](Attachment&) {
    if (*ours) RemoveFolder(where);
    if (first) RemoveEmptyLevels(where, *first);
  });
  NotePending(type, header, line, id, sFolder);
  const std::vector<std::string> levels(where.parts.begin(), where.parts.end() - 1);
  com::Dir parent;
  int made = -1, err = 0;
  // A level that an aborting call takes away in the meantime (it was empty) is made again, and so is the folder
  // itself when an aborted call of the same identifier was about to take it away.
  for (int round = 0; round < 2; ++round) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      parent = OpenInTree(where.root, levels, true, err);
      if (!parent) {
        if (err != ENOENT) break;
        continue;
      }
      made = ::mkdirat(parent.Fd(), name.c_str(), 0700);
      err = errno;
      if (made == 0 || err != ENOENT) break;
    }
    if (!parent || made == 0 || err != EEXIST || round > 0 || !AwaitAbortingMaker(sFolder)) break;
  }
  if (!parent) RaiseErrno(err, where.Folder());
  if (made != 0) {
    const int e = err;
    NotePending(type, header, line, id, sFolder, false);  // not made here: never this call's to remove
    if (e != EEXIST) RaiseErrno(e, sFolder);
    // Already there: what an interrupted copy left may go; a file of another attachment never does.
    const int fd = ::openat(parent.Fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR) com::RaiseLink(sFolder, "");
      RaiseErrno(errno, sFolder);
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      RaiseErrno(errno, sFolder);
    }
    std::vector<std::string> stray, held;
    while (dirent* e = ::readdir(dir)) {
      const std::string entry = e->d_name;
      if (entry == "." || entry == "..") continue;
      (entry.rfind(".copy-", 0) == 0 ? stray : held).push_back(entry);
    }
    if (held.empty())
      for (const auto& entry : stray) ::unlinkat(::dirfd(dir), entry.c_str(), 0);
    ::closedir(dir);
    if (!held.empty())
      com::Raise(com::err::FileExists, "",
                 "The folder " + sFolder + " of the new attachment " + std::to_string(id) + " already holds '" +
                     held.front() +
                     "', a file this database does not know (the storage tree may belong to another database); "
                     "nothing was overwritten");
    NotePending(type, header, line, id, sFolder);  // empty: taken as this call's own
  }
  *ours = true;
  const int fd = ::openat(parent.Fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) com::RaiseLink(sFolder, "");
    RaiseErrno(errno, sFolder);
  }
  return com::Dir(fd, sFolder);
}

com::SafeArray Attachment::InsertBatch(int32_t i_nObjectType, int32_t i_lHeaderid, const Variant& i_aAttValues) {
  return Lib::Query::Run(kClass, "InsertBatch", Lib::Vote::Commit, [&](Lib::Query& q) {
    const com::SafeArray& rows = i_aAttValues.Arr();
    auto rs = q.OpenBatch("SELECT * FROM ATTACHMENT WHERE 0=1", true);
    const int32_t lb = rows.LBound(), n = rows.Count();
    com::SafeArray table = com::SafeArray::Matrix(n, 4);
    for (int32_t i = 0; i < n; ++i) {
      const com::SafeArray& row = rows.At(lb + i).Arr();
      const int32_t rb = row.LBound();
      const Variant& vLine = row.At(rb);
      const bool bHeader = vLine.IsNull() || vLine.IsEmpty();
      const Variant vName(row.At(rb + 2).ToString());
      if (Lib::CheckIfExistsInTable(
              "ATTACHMENT", com::ArrayOf({"OBJECTTYPE", "HEADERID", "LINEID", "FILENAME"}),
              com::ArrayOf({Variant(i_nObjectType), Variant(i_lHeaderid), bHeader ? Variant::Null() : vLine, vName}),
              com::ArrayOf({Variant(false), Variant(false), Variant(false), Variant(true)})))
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
    q.WriteBatch(*rs);
    if (n > 0) rs->MoveFirst();
    for (int32_t i = 0; i < n && !rs->EOF_(); ++i) {
      table.At(i, 0) = rs->Collect(Variant("ATTACHMENTID"));
      rs->MoveNext();
    }
    return table;
  });
}

void Attachment::InsertAttachments(int32_t i_nObjectType, int32_t i_lHeaderid, const Variant& i_aAttValues) {
  ZEQO_CALL_SCOPE;
  const RootsOfCall roots;
  // The central copies of all the rows share one FTP login (ended when the call ends).
  const FTPUtility::ConnectionOfCall ftp;
  Lib::Query::Run(kClass, "InsertAttachments", Lib::Vote::Commit, [&](Lib::Query& q) {
    HoldContractHeader(i_nObjectType, i_lHeaderid);
    // Every name and source is checked before a row is written.
    const com::SafeArray& rows = i_aAttValues.Arr();
    for (int32_t i = rows.LBound(); i <= rows.UBound(); ++i) {
      const com::SafeArray& row = rows.At(i).Arr();
      const std::string sSource = row.At(row.LBound() + 2).ToString();
      CheckFileName(sSource);
      CheckFileName(OwnName(sSource));
      const std::string sFrom = WithSeparator(row.At(row.LBound() + 1).ToString()) + sSource;
      CheckInsideStorage(sFrom);
      // A source folder behind a link is refused before any folder of the new attachments is made.
      OpenParent(Locate(sFrom), false);
    }
    SweepInterrupted();
    if (rows.Count() == 0) return;  // nothing to store
    com::SafeArray table = InsertBatch(i_nObjectType, i_lHeaderid, i_aAttValues);
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    for (int32_t i = 0; i < table.Count(1); ++i) {
      const int32_t lId = table.At(i, 0).ToLong();
      const std::string sSource = table.At(i, 3).ToString();
      const std::string sNew = std::to_string(lId) + "_" + OwnName(sSource);
      table.At(i, 3) = Variant(sNew);

      auto& sql = q.Sql();
      sql.Add("UPDATE ATTACHMENT SET FILENAME=");
      sql.Add(f.Text(sNew));
      sql.Add(" WHERE ATTACHMENTID=");
      sql.Add(f.Long(lId));
      q.OpenConnection();
      q.Execute(sql.Value());
      q.ReleaseSql();
      q.CloseConnection();

      const Variant& vLine = table.At(i, 1);
      const int32_t lLine = vLine.IsNull() ? 0 : vLine.ToLong();
      const std::string sTarget = GetAttachmentDir(i_nObjectType, i_lHeaderid, lId, true, Variant(lLine));
      // The new attachment's own folder: nothing else lies in it.
      const com::Dir target = NewAttachmentFolder("ZeqoGeneralMTS.Attachment.InsertAttachments", i_nObjectType,
                                                  i_lHeaderid, lLine, lId, sTarget);
      CopyFiles(WithSeparator(table.At(i, 2).ToString()) + sSource, sTarget + sNew, target);
      CopyFileToCentralStorage(i_nObjectType, i_lHeaderid, lId, sNew, lLine);
    }
  });
}

}  // namespace ZeqoGeneralMTS
