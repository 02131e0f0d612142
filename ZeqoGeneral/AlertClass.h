#pragma once
// The class behind "ZeqoGeneral.Alert". Its members live in one file per family: Alert.cpp (the alert
// records and their life cycle), AlertSubscriptions.cpp (subscriptions), AlertMail.cpp (mail).
#include <string>

#include "ZeqoGeneral/Alert.h"
#include "com/Dispatch.h"

namespace ZeqoGeneral {

class Alert final : public IAlert {
 public:
  ZEQO_ALERT_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  const char* ClassName() const override { return "ZeqoGeneral.Alert"; }
  const com::DispatchTable* Dispatch() const override;

 private:
  // The user-directory objects of the receiver and the sender of the mail being built (mail members only).
  com::ObjectPtr m_oReceiver, m_oSender;
};

}  // namespace ZeqoGeneral
