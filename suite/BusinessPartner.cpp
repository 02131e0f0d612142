// "VylCommon.BusinessPartner": partner and address codes from the common database (see Suite/ErpSetup.h).
#include "Suite/BusinessPartner.h"

#include <memory>

#include "ReadRows.h"
#include "SuiteClasses.h"
#include "com/Dispatch.h"
#include "mts/ObjectContext.h"

namespace suite {

namespace {

using com::Variant;

// Description passed to ReadOne with every query of this class.
const char* const kWhat = "The business partners";

class BusinessPartner final : public IBusinessPartner {
 public:
  ZEQO_VYLCOMMON_BUSINESSPARTNER_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return kBusinessPartnerSource; }
  ZEQO_DISPATCH_TABLE(BusinessPartner, ZEQO_VYLCOMMON_BUSINESSPARTNER_MEMBERS)

 private:
  // Both partner getters share this query, so each call reads the row again. Column 0 is
  // PARTNERCODE and column 1 is ADDRESSID, in SELECT order.
  static std::vector<Variant> Partner(int32_t id) {
    return ReadOne(kBusinessPartnerSource, kWhat,
                   "SELECT PARTNERCODE, ADDRESSID FROM VYLBUSINESSPARTNER WHERE BUSINESSPARTNERID = " +
                       std::to_string(id),
                   "The business partner", std::to_string(id));
  }
};

std::string BusinessPartner::GetPartnerCode(int32_t i_lPartnerId) {
  ZEQO_CALL_SCOPE;
  // at(0) throws std::out_of_range if the returned row has no columns.
  return Partner(i_lPartnerId).at(0).ToString();
}

int32_t BusinessPartner::GetPartnerAddressId(int32_t i_lPartnerId) {
  ZEQO_CALL_SCOPE;
  const Variant v = Partner(i_lPartnerId).at(1);
  // A NULL ADDRESSID comes back as 0 rather than raising.
  return v.IsNull() ? 0 : v.ToLong();
}

// Reads one row in the same way as Partner, but from VYLADDRESSCODE, keyed by the address id.
std::string BusinessPartner::GetAddressCode(int32_t i_lAddressId) {
  ZEQO_CALL_SCOPE;
  return ReadOne(kBusinessPartnerSource, kWhat,
                 "SELECT ADDRESSCODE FROM VYLADDRESSCODE WHERE ADDRESSID = " + std::to_string(i_lAddressId),
                 "The address", std::to_string(i_lAddressId))
      .at(0)
      .ToString();
}

com::ObjectPtr NewBusinessPartner() { return std::make_shared<BusinessPartner>(); }

// Registers the prog id "VylCommon.BusinessPartner" with no transaction attribute and
// NewBusinessPartner as its factory.
const ClassRegistration kRegistration{
    {"VylCommon.BusinessPartner", "BusinessPartner", mts::TxAttribute::None, &NewBusinessPartner}};

}  // namespace

}  // namespace suite
