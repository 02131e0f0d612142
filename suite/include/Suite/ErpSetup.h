#pragma once
// The data of the stand-ins that the ERP export and the activity import ask, in the common database
// (connection string "Tircom" of the application "VylServer"):
//   HALVEXPLANT (PLANTCODE VARCHAR(255) NOT NULL, PLANTNAME VARCHAR(255), COMPANYCODE VARCHAR(255),
//                KNXID INTEGER NOT NULL, PRIMARY KEY (PLANTCODE))                          "HalvexGeneral.Plant"
//   VYLBUSINESSPARTNER (BUSINESSPARTNERID INTEGER NOT NULL, PARTNERCODE VARCHAR(255) NOT NULL, ADDRESSID INTEGER,
//                       PRIMARY KEY (BUSINESSPARTNERID))                                   "VylCommon.BusinessPartner"
//   VYLADDRESSCODE (ADDRESSID INTEGER NOT NULL, ADDRESSCODE VARCHAR(255) NOT NULL, PRIMARY KEY (ADDRESSID))
//   HALVEXCONTACT (BUSINESSPARTNERID INTEGER NOT NULL, USERID VARCHAR(255) NOT NULL, CONTACTNAME VARCHAR(255),
//                  PHONE VARCHAR(255), EMAIL VARCHAR(255), PRIMARY KEY (BUSINESSPARTNERID, USERID))
//                                                                                          "HalvexGeneral.Contact"
//   HALVEXERPDOCUMENT (DOCUMENTID INTEGER IDENTITY PRIMARY KEY, KNXID INTEGER NOT NULL, DOCTYPE INTEGER NOT NULL,
//                      RECEIVEDON TIMESTAMP NOT NULL, REQUEST TEXT NOT NULL)              "HalvexExchange.Out"
//   HALVEXERPREFUSAL (KNXID INTEGER NOT NULL, PARTNO VARCHAR(255) NOT NULL, PRIMARY KEY (KNXID, PARTNO))
//   HALVEXERPACTIVITY (KNXID INTEGER NOT NULL, DOCUMENTNO VARCHAR(255) NOT NULL, LINENUMBER VARCHAR(255) NOT NULL,
//                      CALLEDAMOUNT DOUBLE, CALLEDQUANTITY DOUBLE, INVOICEDAMOUNT DOUBLE, INVOICEDQUANTITY DOUBLE,
//                      PRIMARY KEY (KNXID, DOCUMENTNO, LINENUMBER))
#include <cstdint>
#include <optional>
#include <string>

namespace suite {

// Creates the tables when they do not exist.
void CreateErpSchema(const std::string& connectionString);
// Each adds a row or replaces the one of the same key.
void SetPlant(const std::string& connectionString, const std::string& plantCode, int32_t knxId,
              const std::string& plantName = "", const std::string& companyCode = "");
void SetBusinessPartner(const std::string& connectionString, int32_t partnerId, const std::string& partnerCode,
                        std::optional<int32_t> addressId = std::nullopt);
void SetAddressCode(const std::string& connectionString, int32_t addressId, const std::string& addressCode);
void SetContact(const std::string& connectionString, int32_t partnerId, const std::string& userId,
                const std::string& contactName, const std::string& phone = "", const std::string& email = "");
// The ERP of the link refuses the lines of this part number (answers an empty document number and line 0).
void RefusePartNumber(const std::string& connectionString, int32_t knxId, const std::string& partNo);
// The ERP's figures of one line of a document, as a fetch answers them.
void SetActivity(const std::string& connectionString, int32_t knxId, const std::string& documentNo,
                 const std::string& lineNumber, double calledAmount, double calledQuantity, double invoicedAmount,
                 double invoicedQuantity);

}  // namespace suite
