#pragma once
// Interface of "ZeqoGeneralMTS.Attachment", the attachments of RFQs, quotations and contracts, in slot order.
// The class requires a transaction: every call joins the caller's, or runs in one of its own. Optional long
// arguments left out are 0; optional variant arguments left out are Missing.
#include <cstdint>
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Dictionary.h"
#include "com/Object.h"

namespace ZeqoGeneralMTS {

class IAttachment : public com::Object {
 public:
  virtual void Upload(int32_t i_nObjectType, int32_t i_lHeaderid, const std::string& i_sInstallDir,
                      const com::Variant& i_lLineid = com::Variant::Missing(),
                      const com::Variant& i_lRevision = com::Variant::Missing()) = 0;
  virtual std::string GetFileName(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,
                                  const com::Variant& i_lLineid = com::Variant::Missing()) = 0;
  // i_oDicAttDetails: attachment identifier (Long) -> (ATTACHMENTTYPECODE text, INTERNAL).
  virtual void UpdateBatch(int32_t i_nObjectType, int32_t i_lHeaderid, const com::DictionaryPtr& i_oDicAttDetails,
                           const com::Variant& i_lLineid = com::Variant::Missing()) = 0;
  virtual void DeleteBatch(int32_t i_nObjectType, int32_t i_lHeaderid, const com::Variant& i_aAttachmentId,
                           const com::Variant& i_lLineid = com::Variant::Missing()) = 0;
  // The relative form "Quor/FILESTORAGE/USERDATA/Contract/17/2/345/", or the physical one under the
  // installation directory.
  virtual std::string GetAttachmentDir(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,
                                       bool i_bIncludeInstallDir,
                                       const com::Variant& i_lLineid = com::Variant::Missing()) = 0;
  virtual void SyncFile(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,
                        const std::string& i_sFileName, const com::Variant& i_lLineid = com::Variant::Missing(),
                        const com::Variant& i_dCreatedOn = com::Variant::Missing()) = 0;
  virtual int32_t GetAttachmentCount(int32_t i_nObjectType, int32_t i_lHeaderid,
                                     const com::Variant& i_lLineid = com::Variant::Missing(),
                                     const com::Variant& i_aAttachmentTypes = com::Variant::Missing(),
                                     const com::Variant& i_bInternal = com::Variant::Missing()) = 0;
  virtual void DeleteDocument(int32_t i_nObjectType, int32_t i_lHeaderid,
                              const com::Variant& i_lLineid = com::Variant::Missing()) = 0;
  virtual void CopyDocument(int32_t i_nObjectType, int32_t i_lSourceHeaderId, int32_t i_lTargetHeaderId,
                            const com::Variant& i_lSourceLineId = com::Variant::Missing(),
                            const com::Variant& i_lTargetLineId = com::Variant::Missing()) = 0;
  // i_aAttValues: AttachmentCopyRow elements (LINEID or Null, source folder, source stored name, INTERNAL,
  // ATTACHMENTTYPECODE or Null).
  virtual void InsertAttachments(int32_t i_nObjectType, int32_t i_lHeaderid, const com::Variant& i_aAttValues) = 0;
  virtual com::Variant GetAttachmentProperties(int32_t i_lAttachmentID, const com::Variant& i_aFieldName,
                                               const com::Variant& i_nObjectType = com::Variant::Missing(),
                                               const com::Variant& i_lHeaderid = com::Variant::Missing(),
                                               const com::Variant& i_lLineid = com::Variant::Missing()) = 0;
  virtual bool CheckIfFolderExists(const std::string& i_sFolderPath) = 0;
  // DocumentAttachments: "HEADERATTACHMENTS" and "LINEATTACHMENTS" -> (field, row) arrays of FILENAME, folder,
  // ATTACHMENTTYPECODE, INTERNAL; nullptr when the document has neither.
  virtual com::DictionaryPtr GetHeaderLineAttachments(int32_t i_nObjectType, int32_t i_lHeaderid,
                                                      int32_t i_lLineid) = 0;
};

}  // namespace ZeqoGeneralMTS
