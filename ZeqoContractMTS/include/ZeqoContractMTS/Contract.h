#pragma once
// Interface of "ZeqoContractMTS.Contract", the write side of contract headers, in slot order. The class
// requires a transaction: every call joins the caller's, or runs in one of its own. ChangeHeaderStatus votes
// SetComplete at its end and SetAbort on failure. The class takes the user and the headers that the calling page
// names and checks no access right of its own; approval and rejection ask only the workflow who the current
// approver is.
#include <cstdint>
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Dictionary.h"
#include "com/Members.h"
#include "com/Object.h"

// The members of IContract in slot order: X(kind, result, name, (parameters)).
#define ZEQO_CONTRACTMTS_CONTRACT_MEMBERS(X)                                                                    \
  X(Method, com::DictionaryPtr, ExportContractToERP,                                                            \
    (const com::DictionaryPtr& i_oDicInput, com::Variant& o_oDicError))                                         \
  X(Method, int32_t, CreateContractHeader, (const com::DictionaryPtr& i_oDicHeaderVal))                         \
  X(Method, void, UpdateContractHeader, (int32_t i_lHeaderId, const com::DictionaryPtr& i_oDicHeaderVal))       \
  X(Method, com::Variant, DeleteHeader, (const com::Variant& i_aHeaderId, com::Variant& o_oDicErrorDocuments))  \
  X(Method, int32_t, CopyContract, (int32_t i_lHeaderId, const com::DictionaryPtr& i_oDicHdrValues))            \
  X(Method, void, SubmitContract, (int32_t i_lHeaderId))                                                        \
  X(Method, com::Variant, RejectContract,                                                                       \
    (const com::Variant& i_aHeaderId, const std::string& i_sUserID, bool i_bIsUserSupplier,                     \
     com::Variant& o_oDicErrorDocuments))                                                                       \
  X(Method, com::Variant, ApproveContract,                                                                      \
    (const com::Variant& i_aHeaderId, const std::string& i_sUserID, bool i_bIsUserSupplier,                     \
     com::Variant& o_oDicErrorDocuments))                                                                       \
  X(Method, com::Variant, ResetContract, (const com::Variant& i_aHeaderId, com::Variant& o_oDicErrDocuments))   \
  X(Method, com::Variant, TerminateContract, (const com::Variant& i_aHeaderId, com::Variant& o_oDicErrDocuments)) \
  X(Method, void, ActivateContract, (int32_t i_lHeaderId, com::Variant& o_oDicErrorDocuments))                  \
  X(Method, com::DictionaryPtr, CreateContractFromQuotation,                                                    \
    (int32_t i_nOrigin, const com::DictionaryPtr& i_oDicInputVal, com::Variant& o_oDicErrorVal))                \
  /* One UPDATE of the listed headers whose status differs; on i_oCnnQuor when it holds a connection (left     \
     open), else on a connection of its own. */                                                                 \
  X(Method, void, ChangeHeaderStatus,                                                                           \
    (const com::Variant& i_aHeaderId, int32_t i_nHeaderStatus, com::Variant& i_oCnnQuor))                       \
  X(Method, void, InsertContractResult, (const com::DictionaryPtr& i_oDicInput, const com::DictionaryPtr& i_oDicResult))

namespace ZeqoContractMTS {

class IContract : public com::Object {
 public:
  ZEQO_CONTRACTMTS_CONTRACT_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace ZeqoContractMTS
