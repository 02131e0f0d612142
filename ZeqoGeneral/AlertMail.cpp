// "ZeqoGeneral.Alert": mail alerts. The mail operations come with a later step and answer so until then.
#include "AlertClass.h"
#include "Lib/Lib_Query.h"
#include "mts/ObjectContext.h"

namespace ZeqoGeneral {

void Alert::SendMailAlerts() {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoGeneral.Alert", "SendMailAlerts");
}

void Alert::SendMail(const std::string&, const std::string&, const std::string&, const std::string&,
                     const com::Variant&) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoGeneral.Alert", "SendMail");
}

}  // namespace ZeqoGeneral
