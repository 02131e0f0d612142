// "ZeqoUtility.String": collects pieces of text in an array grown in steps and joins them once on request.
#include "ZeqoUtility/String.h"

#include <vector>

#include "Classes.h"
#include "Lib/Lib_General.h"
#include "com/Dispatch.h"
#include "mts/ObjectContext.h"

namespace ZeqoUtility {

namespace {

class String final : public IString {
 public:
  ZEQO_UTILITY_STRING_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  String() {
    Lib::TrapUnlessPending("ZeqoUtility.String.Class_Intialize", [&] { Initialize(); });
  }

  const char* ClassName() const override { return "ZeqoUtility.String"; }
  ZEQO_DISPATCH_TABLE(String, ZEQO_UTILITY_STRING_MEMBERS)

 private:
  void Initialize() {
    m_lCount = 0;
    m_lGrowBy = 50;
    m_aParts.assign(51, std::string());
  }

  std::vector<std::string> m_aParts;
  int32_t m_lCount = 0;
  int32_t m_lGrowBy = 50;
};

std::string String::Value() {
  ZEQO_CALL_SCOPE;
  return Lib::TrapUnlessPending("ZeqoUtility.String.Value", [&] {
    size_t size = 0;
    for (const auto& part : m_aParts) size += part.size();
    std::string text;
    text.reserve(size);
    for (const auto& part : m_aParts) text += part;
    return text;
  });
}

void String::Add(const std::string& i_sValue) {
  ZEQO_CALL_SCOPE;
  Lib::TrapUnlessPending("ZeqoUtility.String.Add", [&] {
    if (m_lCount > static_cast<int32_t>(m_aParts.size()) - 1)
      m_aParts.resize(m_aParts.size() + static_cast<size_t>(m_lGrowBy));
    m_aParts[static_cast<size_t>(m_lCount)] = i_sValue;
    ++m_lCount;
  });
}

void String::Reset() {
  ZEQO_CALL_SCOPE;
  Lib::TrapUnlessPending("ZeqoUtility.String.Reset", [&] { Initialize(); });
}

}  // namespace

com::ObjectPtr NewString() { return std::make_shared<String>(); }

}  // namespace ZeqoUtility
