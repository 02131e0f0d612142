#pragma once
// Interface of "ZeqoGeneralMTS.Attachment", the attachments of RFQs, quotations and contracts, in slot order.
// The class requires a transaction: every call joins the caller's, or runs in one of its own. InsertAttachments,
// CopyDocument, UpdateBatch and Upload vote SetComplete at their end and SetAbort on failure; the other members
// cast no vote. Optional long arguments left out are 0; optional variant arguments left out are Missing.
#include <cstdint>
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Dictionary.h"
#include "com/Members.h"
#include "com/Object.h"

// The members of IAttachment in slot order: X(kind, result, name, (parameters)).
//   UpdateBatch: i_oDicAttDetails maps attachment identifiers (Long) to (ATTACHMENTTYPECODE text, INTERNAL).
//   GetAttachmentDir: the relative form "Quor/FILESTORAGE/USERDATA/Contract/17/2/345/", or the physical one
//     under the installation directory.
//   InsertAttachments: i_aAttValues holds AttachmentCopyRow elements (LINEID or Null, source folder, source
//     stored name, INTERNAL, ATTACHMENTTYPECODE or Null).
//   GetHeaderLineAttachments: DocumentAttachments, "HEADERATTACHMENTS" and "LINEATTACHMENTS" -> (field, row)
//     arrays of FILENAME, folder, ATTACHMENTTYPECODE, INTERNAL; nullptr when the document has neither.
#define ZEQO_GENERALMTS_ATTACHMENT_MEMBERS(X)                                                                     \
  X(Method, void, Upload,                                                                                         \
    (int32_t i_nObjectType, int32_t i_lHeaderid, const std::string& i_sInstallDir,                                \
     const com::Variant& i_lLineid = com::Variant::Missing(), const com::Variant& i_lRevision = com::Variant::Missing())) \
  X(Method, std::string, GetFileName,                                                                             \
    (int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,                                         \
     const com::Variant& i_lLineid = com::Variant::Missing()))                                                    \
  X(Method, void, UpdateBatch,                                                                                    \
    (int32_t i_nObjectType, int32_t i_lHeaderid, const com::DictionaryPtr& i_oDicAttDetails,                      \
     const com::Variant& i_lLineid = com::Variant::Missing()))                                                    \
  X(Method, void, DeleteBatch,                                                                                    \
    (int32_t i_nObjectType, int32_t i_lHeaderid, const com::Variant& i_aAttachmentId,                             \
     const com::Variant& i_lLineid = com::Variant::Missing()))                                                    \
  X(Method, std::string, GetAttachmentDir,                                                                        \
    (int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID, bool i_bIncludeInstallDir,              \
     const com::Variant& i_lLineid = com::Variant::Missing()))                                                    \
  X(Method, void, SyncFile,                                                                                       \
    (int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID, const std::string& i_sFileName,         \
     const com::Variant& i_lLineid = com::Variant::Missing(), const com::Variant& i_dCreatedOn = com::Variant::Missing())) \
  X(Method, int32_t, GetAttachmentCount,                                                                          \
    (int32_t i_nObjectType, int32_t i_lHeaderid, const com::Variant& i_lLineid = com::Variant::Missing(),         \
     const com::Variant& i_aAttachmentTypes = com::Variant::Missing(),                                            \
     const com::Variant& i_bInternal = com::Variant::Missing()))                                                  \
  X(Method, void, DeleteDocument,                                                                                 \
    (int32_t i_nObjectType, int32_t i_lHeaderid, const com::Variant& i_lLineid = com::Variant::Missing()))        \
  X(Method, void, CopyDocument,                                                                                   \
    (int32_t i_nObjectType, int32_t i_lSourceHeaderId, int32_t i_lTargetHeaderId,                                 \
     const com::Variant& i_lSourceLineId = com::Variant::Missing(),                                               \
     const com::Variant& i_lTargetLineId = com::Variant::Missing()))                                              \
  X(Method, void, InsertAttachments, (int32_t i_nObjectType, int32_t i_lHeaderid, const com::Variant& i_aAttValues)) \
  X(Method, com::Variant, GetAttachmentProperties,                                                                \
    (int32_t i_lAttachmentID, const com::Variant& i_aFieldName,                                                   \
     const com::Variant& i_nObjectType = com::Variant::Missing(),                                                 \
     const com::Variant& i_lHeaderid = com::Variant::Missing(), const com::Variant& i_lLineid = com::Variant::Missing())) \
  X(Method, bool, CheckIfFolderExists, (const std::string& i_sFolderPath))                                        \
  X(Method, com::DictionaryPtr, GetHeaderLineAttachments, (int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lLineid))

namespace ZeqoGeneralMTS {

class IAttachment : public com::Object {
 public:
  ZEQO_GENERALMTS_ATTACHMENT_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace ZeqoGeneralMTS
