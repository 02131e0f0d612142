/*
 * Holds a Variant array of one or more dimensions, each with a lower bound and an element count,
 * in one vector where the first dimension varies fastest. Constructors and RedimPreserve check
 * bounds with CheckBound and size storage through ElementCount and Resize. Bad bounds become
 * Subscript, and overflow or failed allocation becomes OutOfMemory. At maps subscripts to a
 * position through Offset, which checks every index.
 */
#include "com/SafeArray.h"

#include <cstdint>
#include <new>
#include <stdexcept>

#include "com/Error.h"

namespace com {

namespace {

void CheckBound(int64_t lbound, int64_t count) {
  // Computed in 64 bits so lbound + count - 1 cannot wrap before it is compared against INT32_MIN
  // and kMaxUBound.
  const int64_t ubound = lbound + count - 1;
  if (count < 0 || count > INT32_MAX || ubound < INT32_MIN || ubound > SafeArray::kMaxUBound) Raise(err::Subscript);
}

// The element count of dims, refused with 7 before it wraps or outgrows what a vector can hold.
size_t ElementCount(const std::vector<SafeArray::Bound>& dims, const std::vector<Variant>& data) {
  // No dimensions means no elements, not the empty product 1.
  if (dims.empty()) return 0;
  size_t n = 1;
  for (const auto& b : dims) {
    const size_t c = static_cast<size_t>(b.count);
    // The check comes before the multiply, so n never wraps; a zero count makes the product 0.
    // Counts 3 and 4 give 12.
    if (c != 0 && n > data.max_size() / c) Raise(err::OutOfMemory);
    n *= c;
  }
  return n;
}

// Memory that cannot be had is the runtime's error 7, as an array too large for the address space is.
void Resize(std::vector<Variant>& data, size_t n) {
  try {
    data.resize(n);
  } catch (const std::bad_alloc&) {
    Raise(err::OutOfMemory);
  } catch (const std::length_error&) {
    Raise(err::OutOfMemory);
  }
}

}  // namespace

SafeArray::SafeArray(std::vector<Bound> bounds) : bounds_(std::move(bounds)) {
  for (auto& b : bounds_) CheckBound(b.lbound, b.count);
  Resize(data_, ElementCount(bounds_, data_));
}

SafeArray SafeArray::Vector(int32_t lbound, int32_t ubound) {
  // In 64 bits: Vector(0, -1) gives count 0, an empty array, while Vector(5, 3) gives -1 and is
  // refused.
  const int64_t count = int64_t{ubound} - lbound + 1;
  if (count < 0 || count > INT32_MAX) Raise(err::Subscript);
  return SafeArray({Bound{lbound, static_cast<int32_t>(count)}});
}

SafeArray SafeArray::Vector(std::initializer_list<Variant> items) { return Vector(std::vector<Variant>(items)); }

SafeArray SafeArray::Vector(std::vector<Variant> items) {
  SafeArray a({Bound{0, static_cast<int32_t>(items.size())}});
  // The constructor's default elements are replaced by the moved items.
  a.data_ = std::move(items);
  return a;
}

SafeArray SafeArray::Matrix(int32_t dim1Count, int32_t dim2Count) {
  return SafeArray({Bound{0, dim1Count}, Bound{0, dim2Count}});
}

int32_t SafeArray::LBound(int dim) const {
  if (dim < 1 || dim > Dims()) Raise(err::Subscript);
  return bounds_[dim - 1].lbound;
}

int32_t SafeArray::UBound(int dim) const {
  if (dim < 1 || dim > Dims()) Raise(err::Subscript);
  return bounds_[dim - 1].ubound();
}

int32_t SafeArray::Count(int dim) const {
  if (dim < 1 || dim > Dims()) Raise(err::Subscript);
  return bounds_[dim - 1].count;
}

// Bounds (lbound 1, count 3) and (lbound 0, count 2) with index (2, 1) give k 1 and 1, so the
// offset is 1*1 + 1*3 = 4.
size_t SafeArray::Offset(const int32_t* idx, size_t n) const {
  if (n != bounds_.size()) Raise(err::Subscript);
  size_t off = 0, stride = 1;
  for (size_t d = 0; d < n; ++d) {
    int64_t k = static_cast<int64_t>(idx[d]) - bounds_[d].lbound;
    if (k < 0 || k >= bounds_[d].count) Raise(err::Subscript);
    off += static_cast<size_t>(k) * stride;
    stride *= static_cast<size_t>(bounds_[d].count);
  }
  return off;
}

Variant& SafeArray::At(int32_t i) { return data_[Offset(&i, 1)]; }
const Variant& SafeArray::At(int32_t i) const { return data_[Offset(&i, 1)]; }
Variant& SafeArray::At(int32_t i, int32_t j) {
  int32_t idx[2] = {i, j};
  return data_[Offset(idx, 2)];
}
const Variant& SafeArray::At(int32_t i, int32_t j) const {
  int32_t idx[2] = {i, j};
  return data_[Offset(idx, 2)];
}
Variant& SafeArray::At(const std::vector<int32_t>& idx) { return data_[Offset(idx.data(), idx.size())]; }
const Variant& SafeArray::At(const std::vector<int32_t>& idx) const { return data_[Offset(idx.data(), idx.size())]; }

// Only the last dimension changes. It has the largest stride, so resizing the vector keeps each
// element at its subscripts: 3×2 to 3×4 appends 6 elements at the end. With no dimensions the
// array becomes a vector from 0 to newUbound.
void SafeArray::RedimPreserve(int32_t newUbound) {
  if (bounds_.empty()) {
    *this = Vector(0, newUbound);
    return;
  }
  Bound& last = bounds_.back();
  const int64_t count = int64_t{newUbound} - last.lbound + 1;
  CheckBound(last.lbound, count);
  std::vector<Bound> resized = bounds_;
  resized.back().count = static_cast<int32_t>(count);
  Resize(data_, ElementCount(resized, data_));
  // The bounds are replaced only after Resize succeeded, so a raised error leaves the array as it
  // was.
  bounds_ = std::move(resized);
}

Variant ArrayOf(std::initializer_list<Variant> items) { return Variant(SafeArray::Vector(items)); }

Variant ArrayOf(std::vector<Variant> items) { return Variant(SafeArray::Vector(std::move(items))); }

// Each text becomes one element, made from its const char*.
Variant ArrayOf(std::initializer_list<const char*> texts) {
  std::vector<Variant> items;
  items.reserve(texts.size());
  for (const char* t : texts) items.emplace_back(t);
  return Variant(SafeArray::Vector(std::move(items)));
}

}  // namespace com
