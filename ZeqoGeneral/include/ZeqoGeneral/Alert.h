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
#include <cstdint>
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Dictionary.h"
#include "com/Object.h"

namespace ZeqoGeneral {

class IAlert : public com::Object {
 public:
  virtual void BatchDeleteExpiredAlerts() = 0;
  // The user's subscriptions, or nullptr (no object) when the user has none.
  virtual com::DictionaryPtr GetAlertsSubscriptionsForUser(const std::string& i_sUserID) = 0;
  virtual void InsertOrUpdateAuthorisations(const std::string& i_sUserID,
                                            const com::DictionaryPtr& i_oDicAuthorisations,
                                            const com::Variant& i_nUserRole = com::Variant::Missing()) = 0;
  virtual void BatchUpdateAuthorisations(const std::string& i_sUserID, const com::DictionaryPtr& i_oDicAuthorisations,
                                         com::Variant& i_oCnnConnection) = 0;
  // Completes i_oDicAuthorisations in place with the defaults of the role, then writes one row per entry.
  virtual void InsertAuthorisations(const std::string& i_sUserID, const com::DictionaryPtr& i_oDicAuthorisations,
                                    int32_t i_nUserRole, com::Variant& i_oCnnConnection) = 0;
  // A detached, client-side recordset: ALERTTYPE, DOCUMENTHEADERID, DOCUMENTLINEID, REVISION, GENERATIONDATE,
  // newest first. i_lNumberOfRecords: at most that many rows; 0 or Missing: no limit.
  virtual com::ObjectPtr GetWebAlertsForUser(const std::string& i_sUserID,
                                             const com::Variant& i_lNumberOfRecords = com::Variant::Missing()) = 0;
  virtual bool IsUserSubscribedAlert(com::Variant& i_aUserID, int32_t i_nNotificationType, int32_t i_nAlertType,
                                     com::Variant& i_oCnnConnection, com::Variant& o_oDicNotificationType) = 0;
  virtual void SetExpiryFlagAndStatus(bool i_bExpireAlert, const com::Variant& i_lAlertID = com::Variant::Missing(),
                                      const com::Variant& i_sUserID = com::Variant::Missing(),
                                      const com::Variant& i_nAlertType = com::Variant::Missing(),
                                      const com::Variant& i_sDocumentHeaderID = com::Variant::Missing(),
                                      const com::Variant& i_sDocumentLineID = com::Variant::Missing(),
                                      const com::Variant& i_lRevisionID = com::Variant::Missing(),
                                      const com::Variant& i_lBusinessPartner = com::Variant::Missing(),
                                      const com::Variant& i_nDocumentType = com::Variant::Missing(),
                                      const com::Variant& i_dActivationDate = com::Variant::Missing()) = 0;
  // Expires the open alerts of the array's elements from its lower bound to one below its upper bound.
  virtual void ExpireAlertsforMultipleDocuments(const com::Variant& i_aDocumentHeaderID, int32_t i_nDocumentType) = 0;
  virtual void ExpireAlerts() = 0;
  virtual void UpdateStatus(int32_t i_lAlerterID, int32_t i_nAlerterStatus) = 0;
  virtual com::DictionaryPtr GetAlertDetails(int32_t i_lAlerterID,
                                             const com::Variant& i_aFields = com::Variant::Missing()) = 0;
  virtual void RaiseAlerts(const com::DictionaryPtr& i_oDicAlerts) = 0;
  virtual void SendMailAlerts() = 0;
  virtual void SendMail(const std::string& i_sReceiverID, const std::string& i_sSenderID, const std::string& i_sSubject,
                        const std::string& i_sBody, const com::Variant& i_aFilePaths = com::Variant::Missing()) = 0;
  virtual void DeleteSubscriptions(const std::string& i_sUserID) = 0;
  virtual std::string GetI18NText(const std::string& i_sLabelCode, int32_t i_lLocale) = 0;
  virtual void SetExpiryFlagForReminder(int32_t i_lBusinessPartnerID, const std::string& i_sDocumentHeaderID,
                                        const com::Variant& i_sDocumentLineID = com::Variant::Missing()) = 0;
};

}  // namespace ZeqoGeneral
