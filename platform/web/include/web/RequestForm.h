#pragma once
// The posted-form collection of a web request: field names in the order first posted, each with its values in
// the order posted. Callable by name as the pages' collection is: Count, Key(i) and Item(name or i) on the
// collection; Count, Item(i) (1 to Count) and Item() (the values joined with ", ") on a field.
// Created by identifier as "ZeqoWeb.RequestForm" (then filled with Add or AddUrlEncoded).
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/Object.h"

namespace web {

class FormField : public com::Object {
 public:
  FormField(std::string name, std::vector<std::string> values) : name_(std::move(name)), values_(std::move(values)) {}
  const std::string& Name() const { return name_; }
  int32_t Count() const { return static_cast<int32_t>(values_.size()); }
  // 1 to Count; another index fails with 9.
  const std::string& Item(int32_t index) const;
  // The values joined with ", "; empty text for a field that was not posted.
  std::string Value() const;
  const std::vector<std::string>& Values() const { return values_; }

  const char* ClassName() const override { return "ZeqoWeb.FormField"; }
  com::Variant Invoke(std::string_view name, com::DispKind kind, std::span<com::Variant> args) override;

 private:
  std::string name_;
  std::vector<std::string> values_;
};
using FormFieldPtr = std::shared_ptr<FormField>;

class RequestForm : public com::Object {
 public:
  static std::shared_ptr<RequestForm> New() { return std::make_shared<RequestForm>(); }
  // Fields in order; a name posted again adds a value to its field. Names are kept as posted: "City" and
  // "CITY" are two fields.
  static std::shared_ptr<RequestForm> FromFields(const std::vector<std::pair<std::string, std::string>>& fields);
  // An application/x-www-form-urlencoded body ("a=1&b=x+y&a=%C3%A9").
  static std::shared_ptr<RequestForm> FromUrlEncoded(std::string_view body);

  void Add(const std::string& name, const std::string& value);
  void AddUrlEncoded(std::string_view body);

  int32_t Count() const { return static_cast<int32_t>(fields_.size()); }
  // The name of field 1 to Count; another index fails with 9.
  const std::string& Key(int32_t index) const;
  std::vector<std::string> Names() const;
  // The field of that exact name, else the first whose name differs only in case; a name that was not
  // posted gives a field with no values.
  FormFieldPtr Item(std::string_view name) const;
  FormFieldPtr ItemAt(int32_t index) const;  // 1 to Count

  const char* ClassName() const override { return "ZeqoWeb.RequestForm"; }
  com::Variant Invoke(std::string_view name, com::DispKind kind, std::span<com::Variant> args) override;

 private:
  struct Field {
    std::string name;
    std::vector<std::string> values;
  };
  const Field* Find(std::string_view name) const;
  std::vector<Field> fields_;
};
using RequestFormPtr = std::shared_ptr<RequestForm>;

}  // namespace web
