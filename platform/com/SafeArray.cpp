#include "com/SafeArray.h"

#include "com/Error.h"

namespace com {

SafeArray::SafeArray(std::vector<Bound> bounds) : bounds_(std::move(bounds)) {
  size_t n = bounds_.empty() ? 0 : 1;
  for (auto& b : bounds_) {
    if (b.count < 0) Raise(err::Subscript);
    n *= static_cast<size_t>(b.count);
  }
  data_.resize(n);
}

SafeArray SafeArray::Vector(int32_t lbound, int32_t ubound) {
  if (ubound < lbound - 1) Raise(err::Subscript);
  return SafeArray({Bound{lbound, ubound - lbound + 1}});
}

SafeArray SafeArray::Vector(std::initializer_list<Variant> items) { return Vector(std::vector<Variant>(items)); }

SafeArray SafeArray::Vector(std::vector<Variant> items) {
  SafeArray a({Bound{0, static_cast<int32_t>(items.size())}});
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

void SafeArray::RedimPreserve(int32_t newUbound) {
  if (bounds_.empty()) {
    *this = Vector(0, newUbound);
    return;
  }
  Bound& last = bounds_.back();
  int32_t count = newUbound - last.lbound + 1;
  if (count < 0) Raise(err::Subscript);
  size_t inner = data_.size() / (last.count ? static_cast<size_t>(last.count) : 1);
  if (last.count == 0) {
    inner = 1;
    for (size_t d = 0; d + 1 < bounds_.size(); ++d) inner *= static_cast<size_t>(bounds_[d].count);
  }
  last.count = count;
  data_.resize(inner * static_cast<size_t>(count));
}

}  // namespace com
