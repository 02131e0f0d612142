#pragma once
// Arrays of values with any number of dimensions, each with its own bounds. Elements are stored with the
// first index varying fastest, so a (field, row) array keeps each row's fields together.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "com/Variant.h"

namespace com {

class SafeArray {
 public:
  struct Bound {
    int32_t lbound = 0;
    int32_t count = 0;
    int32_t ubound() const { return static_cast<int32_t>(int64_t{lbound} + count - 1); }
  };
  // The highest upper bound an array takes: one below the 32-bit limit, so that a loop up to the upper bound
  // and a count of ubound + 1 never overflow.
  static constexpr int32_t kMaxUBound = INT32_MAX - 1;

  SafeArray() = default;  // no dimensions: an array that was never dimensioned
  // A negative count, or an upper bound below the 32-bit range or above kMaxUBound, fails with 9; more elements
  // than memory can index fail with 7.
  explicit SafeArray(std::vector<Bound> bounds);
  // One dimension, lbound..ubound (ubound = lbound - 1 makes an empty array).
  static SafeArray Vector(int32_t lbound, int32_t ubound);
  static SafeArray Vector(std::initializer_list<Variant> items);  // 0-based
  static SafeArray Vector(std::vector<Variant> items);  // 0-based
  // Two dimensions, 0-based, indexed (field, row) or (row, field) as the caller lays it out.
  static SafeArray Matrix(int32_t dim1Count, int32_t dim2Count);

  int Dims() const { return static_cast<int>(bounds_.size()); }
  // dim is 1-based as in the platform; a bad dimension fails with 9.
  int32_t LBound(int dim = 1) const;
  int32_t UBound(int dim = 1) const;
  int32_t Count(int dim = 1) const;
  size_t Size() const { return data_.size(); }
  const std::vector<Bound>& Bounds() const { return bounds_; }

  // Subscripts out of range fail with 9.
  Variant& At(int32_t i);
  const Variant& At(int32_t i) const;
  Variant& At(int32_t i, int32_t j);
  const Variant& At(int32_t i, int32_t j) const;
  Variant& At(const std::vector<int32_t>& idx);
  const Variant& At(const std::vector<int32_t>& idx) const;

  // Resizes the last dimension keeping the elements (ReDim Preserve); bounds as for the constructor.
  void RedimPreserve(int32_t newUbound);

  // Elements in storage order (first index fastest).
  std::vector<Variant>& Data() { return data_; }
  const std::vector<Variant>& Data() const { return data_; }

 private:
  size_t Offset(const int32_t* idx, size_t n) const;
  std::vector<Bound> bounds_;
  std::vector<Variant> data_;
};

// A 0-based one-dimensional array in a value: ArrayOf({Variant(1), Variant("A")}), ArrayOf({"NAME", "CODE"}).
Variant ArrayOf(std::initializer_list<Variant> items);
Variant ArrayOf(std::vector<Variant> items);
Variant ArrayOf(std::initializer_list<const char*> texts);

}  // namespace com
