#pragma once
// Connections to the product database with the configured settings, safe closing, and the generic row
// procedures that build a statement from column names and values. Column names must be the table's own.
#include <string>
#include <string_view>
#include <vector>

#include "com/Dictionary.h"
#include "com/Object.h"

namespace Lib {

com::ObjectPtr GetQuorConnection();
void CloseConnection(com::ObjectPtr& io_oConnection);
void CloseRecordset(com::ObjectPtr& io_oRecordset);

// i_oCnnConnection: a connection, or Missing/Nothing to open one for the call.
bool CheckIfExistsInTable(const std::string& i_sTableName, const com::Variant& i_aColumnNames,
                          const com::Variant& i_aColumnValues, const com::Variant& i_aIsString,
                          const com::Variant& i_oCnnConnection = com::Variant::Missing());
bool CheckIfExistsWithSql(const std::string& i_sSql, const com::Variant& i_oCnnConnection = com::Variant::Missing());
void InsertTable(const std::string& i_sTableName, const com::DictionaryPtr& i_oDicValues,
                 com::ObjectPtr& io_oCnnConnection);
void UpdateTable(const std::string& i_sTableName, const com::DictionaryPtr& i_oDicValues,
                 const com::DictionaryPtr& i_oDicKeys, com::ObjectPtr& io_oCnnConnection);
void DeleteTable(const std::string& i_sTableName, const com::DictionaryPtr& i_oDicKeys,
                 com::ObjectPtr& io_oCnnConnection);

// Fails (error 5) unless column is one of table's own columns; no statement is built from anything else.
void CheckColumnName(std::string_view table, std::string_view column);
// The same for every key of record, in its order.
void CheckColumnNames(std::string_view table, const com::Dictionary& record);

// The statements the row procedures send, built after every column name is checked (errors 5 before any text).
std::string ExistsStatement(const std::string& table, const com::Variant& columnNames, const com::Variant& values,
                            const com::Variant& isString);
std::string InsertStatement(const std::string& table, const com::Dictionary& values);
std::string UpdateStatement(const std::string& table, const com::Dictionary& values, const com::Dictionary& keys);
std::string DeleteStatement(const std::string& table, const com::Dictionary& keys);

// Opens a forward-only, read-only recordset on sql (maxRecords 0: no limit).
com::ObjectPtr OpenReadOnly(const std::string& sql, const com::ObjectPtr& connection, int32_t maxRecords = 0);
bool AtRow(const com::ObjectPtr& recordset);  // neither at its start nor at its end
// Runs a locking read ("... FOR UPDATE") on the connection and answers the first column of its rows: the rows
// stay held until the connection's transaction ends.
std::vector<int32_t> HoldRows(const std::string& sql, const com::ObjectPtr& connection);

}  // namespace Lib
