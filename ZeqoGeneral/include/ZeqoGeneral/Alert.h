#pragma once
// Interface of "ZeqoGeneral.Alert" (interface _Alert), alert records, their life cycle and the users'
// subscriptions, in slot order. The class supports transactions: a call joins the caller's transaction when
// there is one and runs without one otherwise.
//
// Trust boundary: the class checks no user rights. Any caller may raise, read, expire or delete any user's
// alerts and subscriptions; the pages and components that call it decide who may do what.
//
// Shared types:
//   AlertEntry        a one-dimensional array of 11 values, indices 0 to 10: requested notification type,
//                     alert type, document header, document line, activation date, expiration date (blank:
//                     none), sender, subject, body, business partner, revision.
//   AlertsByReceiver  a dictionary receiver user identifier (text) -> AlertEntry.
//   SubscriptionFlags a two-element array (WEBALERT, MAILALERT).
//   SubscriptionsByType / SubscriptionsByUser  dictionaries alert type / user identifier -> SubscriptionFlags.
//
// Optional parameters are Variants that are Missing when left out. An optional connection taken in and out
// is a Variant holding an open connection, or Missing/Nothing.
#include <array>
#include <cstdint>
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Dictionary.h"
#include "com/Members.h"
#include "com/Object.h"

namespace ZeqoGeneral {
// The keys of GetAlertDetails without names, in order (ALERTERID is not among them).
inline constexpr std::array<const char*, 16> kAlertDetailsRecord = {
    "NOTIFICATIONTYPE", "ALERTTYPE", "DOCUMENTHEADERID",  "DOCUMENTLINEID", "GENERATIONDATE", "ACTIVATIONDATE",
    "EXPIRATIONDATE",   "STATUS",    "EXPIRED",           "RECEIVERID",     "SENDERID",       "MAILSENT",
    "SUBJECT",          "BODY",      "BUSINESSPARTNERID", "REVISION"};
// The fields of GetWebAlertsForUser's recordset, in order.
inline constexpr std::array<const char*, 5> kWebAlertFields = {"ALERTTYPE", "DOCUMENTHEADERID", "DOCUMENTLINEID",
                                                               "REVISION", "GENERATIONDATE"};
}  // namespace ZeqoGeneral

// The members of IAlert in slot order: X(kind, result, name, (parameters)).
#define ZEQO_GENERAL_ALERT_MEMBERS(X)                                                                               \
  X(Method, void, BatchDeleteExpiredAlerts, ())                                                                     \
  /* The user's subscriptions, or nullptr (no object) when the user has none. */                                    \
  X(Method, com::DictionaryPtr, GetAlertsSubscriptionsForUser, (const std::string& i_sUserID))                      \
  X(Method, void, InsertOrUpdateAuthorisations,                                                                     \
    (const std::string& i_sUserID, const com::DictionaryPtr& i_oDicAuthorisations,                                  \
     const com::Variant& i_nUserRole = com::Variant::Missing()))                                                    \
  X(Method, void, BatchUpdateAuthorisations,                                                                        \
    (const std::string& i_sUserID, const com::DictionaryPtr& i_oDicAuthorisations, com::Variant& i_oCnnConnection)) \
  /* Completes i_oDicAuthorisations in place with the role's defaults, then writes one row per entry. */            \
  X(Method, void, InsertAuthorisations,                                                                             \
    (const std::string& i_sUserID, const com::DictionaryPtr& i_oDicAuthorisations, int32_t i_nUserRole,             \
     com::Variant& i_oCnnConnection))                                                                               \
  /* A detached, client-side recordset: ALERTTYPE, DOCUMENTHEADERID, DOCUMENTLINEID, REVISION, GENERATIONDATE,      \
     newest first. i_lNumberOfRecords: at most that many rows; 0 or Missing: no limit. */                           \
  X(Method, com::ObjectPtr, GetWebAlertsForUser,                                                                    \
    (const std::string& i_sUserID, const com::Variant& i_lNumberOfRecords = com::Variant::Missing()))               \
  X(Method, bool, IsUserSubscribedAlert,                                                                            \
    (com::Variant & i_aUserID, int32_t i_nNotificationType, int32_t i_nAlertType, com::Variant & i_oCnnConnection,  \
     com::Variant & o_oDicNotificationType))                                                                        \
  X(Method, void, SetExpiryFlagAndStatus,                                                                           \
    (bool i_bExpireAlert, const com::Variant& i_lAlertID = com::Variant::Missing(),                                 \
     const com::Variant& i_sUserID = com::Variant::Missing(),                                                       \
     const com::Variant& i_nAlertType = com::Variant::Missing(),                                                    \
     const com::Variant& i_sDocumentHeaderID = com::Variant::Missing(),                                             \
     const com::Variant& i_sDocumentLineID = com::Variant::Missing(),                                               \
     const com::Variant& i_lRevisionID = com::Variant::Missing(),                                                   \
     const com::Variant& i_lBusinessPartner = com::Variant::Missing(),                                              \
     const com::Variant& i_nDocumentType = com::Variant::Missing(),                                                 \
     const com::Variant& i_dActivationDate = com::Variant::Missing()))                                              \
  /* Expires the open alerts of the array's elements from its lower bound to one below its upper bound. */          \
  X(Method, void, ExpireAlertsforMultipleDocuments,                                                                 \
    (const com::Variant& i_aDocumentHeaderID, int32_t i_nDocumentType))                                             \
  X(Method, void, ExpireAlerts, ())                                                                                 \
  X(Method, void, UpdateStatus, (int32_t i_lAlerterID, int32_t i_nAlerterStatus))                                   \
  X(Method, com::DictionaryPtr, GetAlertDetails,                                                                    \
    (int32_t i_lAlerterID, const com::Variant& i_aFields = com::Variant::Missing()))                                \
  X(Method, void, RaiseAlerts, (const com::DictionaryPtr& i_oDicAlerts))                                            \
  X(Method, void, SendMailAlerts, ())                                                                               \
  X(Method, void, SendMail,                                                                                         \
    (const std::string& i_sReceiverID, const std::string& i_sSenderID, const std::string& i_sSubject,               \
     const std::string& i_sBody, const com::Variant& i_aFilePaths = com::Variant::Missing()))                       \
  X(Method, void, DeleteSubscriptions, (const std::string& i_sUserID))                                              \
  X(Method, std::string, GetI18NText, (const std::string& i_sLabelCode, int32_t i_lLocale))                         \
  X(Method, void, SetExpiryFlagForReminder,                                                                         \
    (int32_t i_lBusinessPartnerID, const std::string& i_sDocumentHeaderID,                                          \
     const com::Variant& i_sDocumentLineID = com::Variant::Missing()))

namespace ZeqoGeneral {

class IAlert : public com::Object {
 public:
  ZEQO_GENERAL_ALERT_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace ZeqoGeneral
