#pragma once
// The class behind "ZeqoGeneral.Alert". Its members live in one file per family: Alert.cpp (the alert
// records and their life cycle), AlertSubscriptions.cpp (subscriptions), AlertMail.cpp (mail).
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "ZeqoGeneral/Alert.h"
#include "com/Dispatch.h"

namespace ZeqoGeneral {

class Alert final : public IAlert {
 public:
  ZEQO_GENERAL_ALERT_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  const char* ClassName() const override { return "ZeqoGeneral.Alert"; }
  const com::DispatchTable* Dispatch() const override;

 private:
  // Mail composition (AlertMail.cpp).
  std::string GetSubjectForMail(int32_t type, const std::string& header, const std::string& line,
                                const std::string& revision);
  std::string FormMailBody(int32_t type, const std::string& header, const std::string& line,
                           const std::string& revision);
  std::string GetCrLf(int32_t count);
  std::string GetLine(int32_t count);
  // Missing page: an empty text; any page (also empty): the site address followed by the page.
  std::string GetSiteLink(const com::Variant& page = com::Variant::Missing());
  // Marks the alert as mailed unless it is marked already, and answers whether this call marked it: the mark
  // is the run's claim on the alert. sent false takes the mark off again (its mail could not be sent).
  bool UpdateMailSentFlag(int32_t alertId, bool sent = true);
  std::string EscapeDotsInLink(const std::string& link);
  // The text of a label in the receiver's locale; during a mail run each label and locale is read once.
  std::string Label(const std::string& code);

  // The user-directory objects of the receiver and the sender of the mail being built (mail members only).
  com::ObjectPtr m_oReceiver, m_oSender;
  // The labels read by the mail run now going on, by locale and label code; none outside a run.
  std::optional<std::map<std::string, std::string>> m_runLabels;
};

}  // namespace ZeqoGeneral
