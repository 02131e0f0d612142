/*
 * Creates three single-key tables, for products, offices and addresses, and adds one key to any of
 * them on request. Each Add deletes the same key first, so adding a key twice leaves one row
 * instead of failing on the primary key. Each call opens and closes its own connection.
 */
#include "Suite/ReferentialCheckerSetup.h"

#include "../SqlText.h"
#include "SetupStatements.h"

namespace suite {

void CreateReferentialSchema(const std::string& connectionString) {
  RunStatements(connectionString,
                {"CREATE TABLE IF NOT EXISTS DRAXILPRODUCT (PRODUCTID INTEGER NOT NULL, PRIMARY KEY (PRODUCTID))",
                 "CREATE TABLE IF NOT EXISTS VYLOFFICE (OFFICEDESCRIPTION VARCHAR(255) NOT NULL, "
                 "PRIMARY KEY (OFFICEDESCRIPTION))",
                 "CREATE TABLE IF NOT EXISTS VYLADDRESS (ADDRESSID INTEGER NOT NULL, PRIMARY KEY (ADDRESSID))"});
}

void AddProduct(const std::string& connectionString, int32_t productId) {
  const std::string id = std::to_string(productId);
  RunStatements(connectionString, {"DELETE FROM DRAXILPRODUCT WHERE PRODUCTID = " + id,
                                   "INSERT INTO DRAXILPRODUCT (PRODUCTID) VALUES (" + id + ")"});
}

// Offices have no numeric id; the quoted description text is the whole key.
void AddOffice(const std::string& connectionString, const std::string& officeDescription) {
  const std::string office = SqlText(officeDescription);
  RunStatements(connectionString, {"DELETE FROM VYLOFFICE WHERE OFFICEDESCRIPTION = " + office,
                                   "INSERT INTO VYLOFFICE (OFFICEDESCRIPTION) VALUES (" + office + ")"});
}

void AddAddress(const std::string& connectionString, int32_t addressId) {
  const std::string id = std::to_string(addressId);
  RunStatements(connectionString, {"DELETE FROM VYLADDRESS WHERE ADDRESSID = " + id,
                                   "INSERT INTO VYLADDRESS (ADDRESSID) VALUES (" + id + ")"});
}

}  // namespace suite
