#pragma once
// The masters that "Vylenor.ReferentialChecker" knows live in the common database (connection string "Tircom" of
// the application "VylServer"), one table per master, one row per existing master row:
//   DRAXILPRODUCT (PRODUCTID INTEGER NOT NULL, PRIMARY KEY (PRODUCTID))                 "Draxil.Product"
//   VYLOFFICE (OFFICEDESCRIPTION VARCHAR(255) NOT NULL, PRIMARY KEY (OFFICEDESCRIPTION)) "VylCommon.User"
//   VYLADDRESS (ADDRESSID INTEGER NOT NULL, PRIMARY KEY (ADDRESSID))                    "VylCommon.BusinessPartner"
#include <cstdint>
#include <string>

namespace suite {

// Creates the tables when they do not exist.
void CreateReferentialSchema(const std::string& connectionString);
// Adds a master row (nothing when it exists).
void AddProduct(const std::string& connectionString, int32_t productId);
void AddOffice(const std::string& connectionString, const std::string& officeDescription);
void AddAddress(const std::string& connectionString, int32_t addressId);

}  // namespace suite
