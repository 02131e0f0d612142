#include "Suite/RFIResponseSetup.h"

#include "../SqlText.h"
#include "ado/Connection.h"

namespace suite {

namespace {

std::shared_ptr<ado::Connection> Open(const std::string& connectionString) {
  auto cn = ado::Connection::New();
  cn->Open(com::Variant(connectionString));
  return cn;
}

}  // namespace

void CreateRFIResponseSchema(const std::string& connectionString) {
  auto cn = Open(connectionString);
  cn->Execute(
      "CREATE TABLE IF NOT EXISTS HALVEXRFIRESPONSE (RESPONSEID VARCHAR(255) NOT NULL, BUSINESSPARTNERID INTEGER, "
      "PRIMARY KEY (RESPONSEID))");
  cn->Close();
}

void SetRFIResponse(const std::string& connectionString, const std::string& responseId,
                    std::optional<int32_t> businessPartnerId) {
  const std::string id = SqlText(responseId);
  auto cn = Open(connectionString);
  cn->Execute("DELETE FROM HALVEXRFIRESPONSE WHERE RESPONSEID = " + id);
  cn->Execute("INSERT INTO HALVEXRFIRESPONSE (RESPONSEID, BUSINESSPARTNERID) VALUES (" + id + ", " +
              (businessPartnerId ? std::to_string(*businessPartnerId) : std::string("NULL")) + ")");
  cn->Close();
}

}  // namespace suite
