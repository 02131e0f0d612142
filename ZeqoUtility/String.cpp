// "ZeqoUtility.String": collects pieces of text in an array grown in steps and joins them once on request.
#include "ZeqoUtility/String.h"

#include <vector>

#include "Classes.h"
#include "Lib/Lib_Query.h"
#include "com/Dispatch.h"
#include "mts/ObjectContext.h"

namespace ZeqoUtility {

namespace {

class String final : public IString {
 public:
  ZEQO_UTILITY_STRING_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  String() {
    Lib::Query::Run(
        "ZeqoUtility.String", "Class_Intialize", [&](Lib::Query&) { Initialize(); }, Lib::Trap::UnlessPending);
  }

  const char* ClassName() const override { return "ZeqoUtility.String"; }
  ZEQO_DISPATCH_TABLE(String, ZEQO_UTILITY_STRING_MEMBERS)

 private:
  void Initialize() {
    m_lCount = 0;
    m_aParts.clear();
  }

  // The pieces added, in order. The slots an array of 51, growing by 50, would hold past them are empty and add
  // nothing to the text, so they are not kept.
  std::vector<std::string> m_aParts;
  int32_t m_lCount = 0;
};

std::string String::Value() {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(
      "ZeqoUtility.String", "Value",
      [&](Lib::Query&) {
        if (m_aParts.size() == 1) return m_aParts.front();
        size_t size = 0;
        for (const auto& part : m_aParts) size += part.size();
        std::string text;
        text.reserve(size);
        for (const auto& part : m_aParts) text += part;
        return text;
      },
      Lib::Trap::UnlessPending);
}

void String::Add(const std::string& i_sValue) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(
      "ZeqoUtility.String", "Add",
      [&](Lib::Query&) {
        m_aParts.push_back(i_sValue);
        ++m_lCount;
      },
      Lib::Trap::UnlessPending);
}

void String::Reset() {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(
      "ZeqoUtility.String", "Reset", [&](Lib::Query&) { Initialize(); }, Lib::Trap::UnlessPending);
}

}  // namespace

com::ObjectPtr NewString() { return std::make_shared<String>(); }

}  // namespace ZeqoUtility
