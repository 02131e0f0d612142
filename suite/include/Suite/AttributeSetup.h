#pragma once
// The attributes of "HalvexTemplate.Attribute" live in the common database (connection string "Tircom" of the
// application "VylServer"), one row per attribute and one per attribute and locale:
//   HALVEXATTRIBUTE (ATTRIBUTECODE VARCHAR(255), DATATYPE INTEGER, PRIMARY KEY (ATTRIBUTECODE))
//   HALVEXATTRIBUTENAME (ATTRIBUTECODE VARCHAR(255), LOCALEID INTEGER, DISPLAYNAME VARCHAR(255),
//                        PRIMARY KEY (ATTRIBUTECODE, LOCALEID))
// DATATYPE 3 marks an attribute whose value is a currency amount.
#include <cstdint>
#include <string>

namespace suite {

// Creates the tables when they do not exist.
void CreateAttributeSchema(const std::string& connectionString);
// Adds an attribute, or replaces the data type of the one of the same code.
void SetAttribute(const std::string& connectionString, const std::string& code, int32_t dataType);
// Adds a display name, or replaces the one of the same code and locale.
void SetAttributeName(const std::string& connectionString, const std::string& code, int32_t localeId,
                      const std::string& displayName);

}  // namespace suite
