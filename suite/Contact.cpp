// "HalvexGeneral.Contact": the contact details of a partner's user from the common database (see
// Suite/ErpSetup.h).
#include "Suite/Contact.h"

#include <memory>

#include "ReadRows.h"
#include "SqlText.h"
#include "SuiteClasses.h"
#include "com/Dispatch.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"

namespace suite {

namespace {

using com::Variant;

class Contact final : public IContact {
 public:
  ZEQO_HALVEXGENERAL_CONTACT_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return kContactSource; }
  ZEQO_DISPATCH_TABLE(Contact, ZEQO_HALVEXGENERAL_CONTACT_MEMBERS)
};

// Returns an array of name, phone and email for one user of one partner. The user id is quoted
// through SqlText, while the partner id is an integer.
Variant Contact::GetContactDetails(int32_t i_lPartnerId, const std::string& i_sUserId) {
  ZEQO_CALL_SCOPE;
  Rows rows = ReadRows(kContactSource, "The contacts",
                       "SELECT CONTACTNAME, PHONE, EMAIL FROM HALVEXCONTACT WHERE BUSINESSPARTNERID = " +
                           std::to_string(i_lPartnerId) + " AND USERID = " + SqlText(i_sUserId));
  // With no matching row, the result is three empty strings. With several rows, only the first one
  // read is used, and the query sets no order.
  std::vector<Variant> details = rows.empty() ? std::vector<Variant>(3, Variant("")) : rows.front();
  // NULLs are replaced by empty strings, so the caller never sees a NULL.
  for (Variant& v : details)
    if (v.IsNull()) v = Variant("");
  return com::ArrayOf(std::move(details));
}

com::ObjectPtr NewContact() { return std::make_shared<Contact>(); }

const ClassRegistration kRegistration{{"HalvexGeneral.Contact", "Contact", mts::TxAttribute::None, &NewContact}};

}  // namespace

}  // namespace suite
