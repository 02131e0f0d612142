#pragma once
// The product database's tables (and the common database's INSTALLEDLANGUAGE): their columns with the types
// the components use, their keys, and the statements that create them on either engine.
#include <string>
#include <string_view>
#include <vector>

#include "com/Object.h"

namespace Lib {

enum class ColType { Id, Integer, Text, LongText, Date, DateTime, Double, Flag, Variant };

struct ColumnDef {
  const char* name;
  ColType type;
};

struct TableDef {
  const char* name;
  std::vector<ColumnDef> columns;
  std::vector<const char*> key;
  const char* generatedKey;  // nullptr when the key is not generated
  const ColumnDef* FindColumn(std::string_view column) const;  // case ignored; nullptr when not a column
};

// nullptr when the name is not one of the schema's tables (case ignored).
const TableDef* FindTable(std::string_view table);
const std::vector<TableDef>& ProductTables();
const TableDef& InstalledLanguageTable();

// CREATE TABLE and CREATE INDEX statements, in order, in the declared types the data layer maps to either engine.
std::vector<std::string> ProductSchemaStatements();
std::vector<std::string> CommonSchemaStatements();

// Runs the statements on an open connection ("ADODB.Connection").
void CreateProductSchema(const com::ObjectPtr& connection);
void CreateCommonSchema(const com::ObjectPtr& connection);

}  // namespace Lib
