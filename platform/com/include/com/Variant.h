#pragma once
// The platform's value: a tagged union with the conversion rules the components rely on.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace com {

class Object;
class SafeArray;
using ObjectPtr = std::shared_ptr<Object>;
using ArrayPtr = std::shared_ptr<SafeArray>;

enum class VT : uint8_t {
  Empty,
  Null,
  Missing,
  Integer,
  Long,
  Single,
  Double,
  Currency,
  Date,
  String,
  Boolean,
  Byte,
  Object,
  Array
};
const char* TypeName(VT t);

// 64-bit fixed point with four decimals.
struct Currency {
  int64_t raw = 0;  // value * 10000
  static Currency FromDouble(double v);  // rounds half to even at the fourth decimal; overflow 6
  static Currency FromText(std::string_view text);  // exact decimal parse; mismatch 13
  double ToDouble() const { return static_cast<double>(raw) / 10000.0; }
  std::string ToString() const;  // no trailing zeros: "12.34", "-0.5", "7"
  friend bool operator==(Currency a, Currency b) { return a.raw == b.raw; }
};

// Days since 1899-12-30; the fraction is the time of day.
struct Date {
  double value = 0;
  static Date FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
  static Date Now();
  static Date Today();
  // Breaks the date down, rounded to the second. Negative values follow the platform: the fraction
  // counts forward from midnight of the day named by the integer part.
  void ToParts(int& year, int& month, int& day, int& hour, int& minute, int& second) const;
  Date DateOnly() const;
  std::string ToIso() const;  // "2026-12-16T10:30:00"
  friend bool operator==(Date a, Date b) { return a.value == b.value; }
};

class Variant {
 public:
  Variant() = default;
  Variant(int16_t v) : t_(VT::Integer) { n_.i = v; }
  Variant(int32_t v) : t_(VT::Long) { n_.l = v; }
  Variant(long v);  // Long; overflow 6 outside 32 bits
  Variant(long long v);  // Long; overflow 6 outside 32 bits
  Variant(float v) : t_(VT::Single) { n_.f = v; }
  Variant(double v) : t_(VT::Double) { n_.d = v; }
  Variant(bool v) : t_(VT::Boolean) { n_.b = v; }
  Variant(uint8_t v) : t_(VT::Byte) { n_.by = v; }
  Variant(Currency v) : t_(VT::Currency) { n_.cy = v.raw; }
  Variant(Date v) : t_(VT::Date) { n_.d = v.value; }
  Variant(const char* s) : t_(VT::String), p_(std::string(s)) {}
  Variant(std::string s) : t_(VT::String), p_(std::move(s)) {}
  Variant(std::string_view s) : t_(VT::String), p_(std::string(s)) {}
  Variant(ObjectPtr o) : t_(VT::Object), p_(std::move(o)) {}  // a null pointer is Nothing
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
  Variant(std::shared_ptr<T> o) : Variant(ObjectPtr(std::move(o))) {}
  Variant(SafeArray a);
  Variant(ArrayPtr a) : t_(VT::Array), p_(std::move(a)) {}

  static Variant Null() {
    Variant v;
    v.t_ = VT::Null;
    return v;
  }
  static Variant Missing() {
    Variant v;
    v.t_ = VT::Missing;
    return v;
  }
  // The Missing of a call's parameter (pos 0-based), left out or passed as Missing: a use of it names the
  // argument.
  static Variant MissingArgument(size_t pos) {
    Variant v = Missing();
    v.n_.l = pos < INT32_MAX ? static_cast<int32_t>(pos + 1) : 0;
    return v;
  }
  static Variant Nothing() { return Variant(ObjectPtr()); }

  VT Type() const { return t_; }
  bool IsEmpty() const { return t_ == VT::Empty; }
  bool IsNull() const { return t_ == VT::Null; }
  bool IsMissing() const { return t_ == VT::Missing; }
  bool IsObject() const { return t_ == VT::Object; }
  bool IsNothing() const { return t_ == VT::Object && !std::get<ObjectPtr>(p_); }
  bool IsArray() const { return t_ == VT::Array; }
  bool IsString() const { return t_ == VT::String; }
  bool IsNumeric() const;  // holds a number: Integer, Long, Single, Double, Currency or Byte
  // True when the value converts to a number (numbers, Boolean, Empty, numeric text), as the platform's IsNumeric
  // answers.
  bool LooksNumeric() const;

  // Conversions with the platform's rules (errors 6, 13, 94). Text beyond a Double's range ("1e999") fails
  // with 6 in every conversion; a value is never made non-finite by one. Missing, a value not given, fails with
  // 449 wherever a value is needed but in ToObject (424).
  int32_t ToLong() const;
  int16_t ToInteger() const;
  uint8_t ToByte() const;
  double ToDouble() const;
  float ToSingle() const;
  Currency ToCurrency() const;
  Date ToDate() const;
  std::string ToString() const&;
  std::string ToString() &&;  // the same, a text moved out of a value about to go
  bool ToBool() const;
  ObjectPtr ToObject() const;  // Nothing gives a null pointer; a non-object fails with 13
  template <class T>
  std::shared_ptr<T> As() const {
    return std::dynamic_pointer_cast<T>(ToObject());
  }

  // Raw access for the engine layers; the type must match.
  const std::string& Str() const { return std::get<std::string>(p_); }
  const ObjectPtr& Obj() const { return std::get<ObjectPtr>(p_); }
  const SafeArray& Arr() const;
  SafeArray& ArrMut();  // copy on write: arrays behave as values
  const ArrayPtr& ArrPtr() const { return std::get<ArrayPtr>(p_); }

  // A new value of the given type, converted by the rules above.
  Variant ChangeType(VT to) const;

  // Identity of type and value (objects by identity), as a test or a dictionary needs it.
  bool SameAs(const Variant& o) const;

 private:
  friend std::optional<int> Compare(const Variant& a, const Variant& b);
  [[noreturn]] void NotGiven() const;  // 449, naming the argument of a call's Missing

  VT t_ = VT::Empty;
  // The widest member first: `{}` sets only the first member, and a Missing reads `l` for its argument.
  union {
    int64_t cy;
    int16_t i;
    int32_t l;
    float f;
    double d;
    bool b;
    uint8_t by;
  } n_{};
  std::variant<std::monostate, std::string, ObjectPtr, ArrayPtr> p_;
};

// Comparison of two values. Null on either side gives no answer (nullopt): a NULL neither equals nor
// differs. Numbers compare by value; text compares binary; a number ranks below a text; Empty is 0 against
// a number and "" against a text.
std::optional<int> Compare(const Variant& a, const Variant& b);
// Both answer false when a side is Null.
bool Equal(const Variant& a, const Variant& b);
bool NotEqual(const Variant& a, const Variant& b);

// Number to text with the platform's default form: no grouping, "." as decimal mark,
// 15 significant digits for Double and 7 for Single, exponent form for very large or small magnitudes.
std::string FormatDouble(double v);
std::string FormatSingle(float v);
// Parses numeric text ("  -12.5e3 ", "&H1F"); nullopt when it is not a number ("inf" and "nan" are none), +/-HUGE_VAL
// beyond a Double's range.
std::optional<double> ParseNumber(std::string_view text);
// Parses date text: "2026-12-16", "2026-12-16 10:30[:00]", "2026-12-16T10:30:00", "12/16/2026 [10:30:00 [AM|PM]]",
// "10:30[:00]"; nullopt when it is not a date.
std::optional<Date> ParseDate(std::string_view text);
// Round half to even, as the platform's conversions to whole numbers do.
double RoundHalfEven(double v);
// Days from 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);
void CivilFromDays(int64_t z, int& y, int& m, int& d);

}  // namespace com
