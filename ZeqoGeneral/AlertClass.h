#pragma once
// The class behind "ZeqoGeneral.Alert". Its members live in one file per family: Alert.cpp (the alert
// records and their life cycle), AlertSubscriptions.cpp (subscriptions), AlertMail.cpp (mail).
#include <string>

#include "ZeqoGeneral/Alert.h"
#include "com/Dispatch.h"

namespace ZeqoGeneral {

class Alert final : public IAlert {
 public:
  void BatchDeleteExpiredAlerts() override;
  com::DictionaryPtr GetAlertsSubscriptionsForUser(const std::string& i_sUserID) override;
  void InsertOrUpdateAuthorisations(const std::string& i_sUserID, const com::DictionaryPtr& i_oDicAuthorisations,
                                    const com::Variant& i_nUserRole) override;
  void BatchUpdateAuthorisations(const std::string& i_sUserID, const com::DictionaryPtr& i_oDicAuthorisations,
                                 com::Variant& i_oCnnConnection) override;
  void InsertAuthorisations(const std::string& i_sUserID, const com::DictionaryPtr& i_oDicAuthorisations,
                            int32_t i_nUserRole, com::Variant& i_oCnnConnection) override;
  com::ObjectPtr GetWebAlertsForUser(const std::string& i_sUserID, const com::Variant& i_lNumberOfRecords) override;
  bool IsUserSubscribedAlert(com::Variant& i_aUserID, int32_t i_nNotificationType, int32_t i_nAlertType,
                             com::Variant& i_oCnnConnection, com::Variant& o_oDicNotificationType) override;
  void SetExpiryFlagAndStatus(bool i_bExpireAlert, const com::Variant& i_lAlertID, const com::Variant& i_sUserID,
                              const com::Variant& i_nAlertType, const com::Variant& i_sDocumentHeaderID,
                              const com::Variant& i_sDocumentLineID, const com::Variant& i_lRevisionID,
                              const com::Variant& i_lBusinessPartner, const com::Variant& i_nDocumentType,
                              const com::Variant& i_dActivationDate) override;
  void ExpireAlertsforMultipleDocuments(const com::Variant& i_aDocumentHeaderID, int32_t i_nDocumentType) override;
  void ExpireAlerts() override;
  void UpdateStatus(int32_t i_lAlerterID, int32_t i_nAlerterStatus) override;
  com::DictionaryPtr GetAlertDetails(int32_t i_lAlerterID, const com::Variant& i_aFields) override;
  void RaiseAlerts(const com::DictionaryPtr& i_oDicAlerts) override;
  void SendMailAlerts() override;
  void SendMail(const std::string& i_sReceiverID, const std::string& i_sSenderID, const std::string& i_sSubject,
                const std::string& i_sBody, const com::Variant& i_aFilePaths) override;
  void DeleteSubscriptions(const std::string& i_sUserID) override;
  std::string GetI18NText(const std::string& i_sLabelCode, int32_t i_lLocale) override;
  void SetExpiryFlagForReminder(int32_t i_lBusinessPartnerID, const std::string& i_sDocumentHeaderID,
                                const com::Variant& i_sDocumentLineID) override;

  const char* ClassName() const override { return "ZeqoGeneral.Alert"; }
  const com::DispatchTable* Dispatch() const override;

 private:
  // The user-directory objects of the receiver and the sender of the mail being built (mail members only).
  com::ObjectPtr m_oReceiver, m_oSender;
};

}  // namespace ZeqoGeneral
