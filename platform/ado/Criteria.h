#pragma once
// Filter and Find criteria: clauses "FIELD op value" joined by AND and OR, with parentheses. Values are
// 'text' (quote doubled inside), #date#, numbers, or NULL (with = and <>). Text compares without regard to
// case; LIKE takes * or % as wildcards.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Dialect.h"
#include "com/Variant.h"

namespace ado::detail {

class Criteria {
 public:
  struct Node;
  // lookup gives the column index of a field name (raising when unknown); kinds gives each column's kind.
  static std::shared_ptr<Criteria> Parse(const std::string& text, const std::function<int(const std::string&)>& lookup,
                                         const std::vector<Kind>& kinds);
  ~Criteria();
  bool Matches(const std::vector<com::Variant>& values) const;
  bool SingleClause() const;

 private:
  std::unique_ptr<Node> root_;
};

}  // namespace ado::detail
