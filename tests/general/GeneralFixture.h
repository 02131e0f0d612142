#pragma once
// An installation for one test on one engine (the contract fixture's), a caller that runs calls inside its own
// transaction, and helpers that seed alerts and subscriptions.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../contract/ContractFixture.h"
#include "ZeqoGeneral/Alert.h"
#include "ZeqoGeneral/RIChecker.h"
#include "com/Dictionary.h"
#include "com/Registry.h"
#include "support/FaultSweep.h"

namespace general_test {

using com::Variant;
using contract_test::Arr;
using contract_test::Caught;
using contract_test::Columns;
using contract_test::D;
using contract_test::Day;
using contract_test::Q;

// An AlertEntry: the 11 values of one receiver's alert.
Variant Entry(int32_t requested, int32_t alertType, const Variant& header, const Variant& line,
              const Variant& activation, const Variant& expiration, const Variant& sender = Variant(""),
              const Variant& subject = Variant::Null(), const Variant& body = Variant::Null(),
              const Variant& partner = Variant::Null(), const Variant& revision = Variant::Null());
// The date literal of a date, and today at midnight moved by n days.
std::string Lit(com::Date d);
com::Date DaysFromToday(int n);
// SubscriptionFlags.
Variant Flags(const Variant& web, const Variant& mail);
// A dictionary of the pairs, in order.
com::DictionaryPtr Dict(std::initializer_list<std::pair<Variant, Variant>> entries);

class GeneralTest : public contract_test::ContractTest {
 protected:
  std::shared_ptr<ZeqoGeneral::IAlert> NewAlert() const;
  std::shared_ptr<ZeqoGeneral::IReferentialIntegrity> NewChecker() const;

  // An ALERT row (defaults: web alert of type 10 for "u1" on document "100", active since 2020, no expiry,
  // waiting to be viewed, not mailed); columns given replace the defaults.
  void AddAlert(int32_t id, const Columns& columns = {}) const;
  void Subscribe(const std::string& user, int32_t alertType, int web, int mail) const;

  // Runs body inside a caller's transaction: the caller creates "ZeqoGeneral.Alert" in its context, hands it
  // to body and votes commit at the end, or abort when body fails (the error is passed on). With swallow
  // set, a failure of body is caught and the caller votes commit all the same.
  void InTransaction(const std::function<void(ZeqoGeneral::IAlert&)>& body, bool swallow = false) const;

  // The alert class created in the context of the method now running (a caller's transaction, when there is one).
  static std::shared_ptr<ZeqoGeneral::IAlert> AlertHere();

  // The error's number, the method its handler names (" METHOD: <method>") and a text of its description.
  static void ExpectError(const com::Error& e, int32_t number, const std::string& method, const std::string& text);
};

}  // namespace general_test
