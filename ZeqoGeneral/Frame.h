#pragma once
// The frame of the members that Lib::Query does not cover yet: a connection handed in by the caller (used and
// left open), updatable batch recordsets, and an information text for the error handler. What one call holds
// (builder, connection, recordset) is released on success and on failure, and the failure goes to the shared
// handler with the call's source.
#include <functional>
#include <memory>
#include <string>

#include "ZeqoUtility/String.h"
#include "ado/Recordset.h"
#include "com/Object.h"

namespace ZeqoGeneral {

class Held {
 public:
  // The builder of the call, created through GetComponent on first use.
  ZeqoUtility::IString& Sql();
  void ReleaseSql() { sql_.reset(); }
  // Opens the call's own connection.
  const com::ObjectPtr& Open();
  // The caller's connection when the argument holds one, else a connection of the call's own.
  const com::ObjectPtr& Use(const com::Variant& given);
  const com::ObjectPtr& Connection() const { return cn_; }
  // Runs command text on the connection.
  void Execute(const std::string& sql);
  // A forward-only, read-only recordset held by the call (maxRecords 0: no limit).
  ado::Recordset& Read(const std::string& sql, int32_t maxRecords = 0);
  // A client-side, static, batch-optimistic recordset held by the call; detached when asked.
  ado::Recordset& OpenBatch(const std::string& sql, bool detach);
  // Closes the recordset, the builder and the connection when it is the call's own.
  void Close();

 private:
  std::shared_ptr<ZeqoUtility::IString> sql_;
  com::ObjectPtr cn_, rs_;
  bool own_ = false;
};

// Runs body with what it holds; on failure closes it and hands the error to HandleError(source, info).
void Frame(const char* source, const std::function<void(Held&)>& body,
           const com::Variant& info = com::Variant::Missing());

// Runs command text on a connection.
void Execute(const com::ObjectPtr& cn, const std::string& sql);

}  // namespace ZeqoGeneral
