// carver.h: the one counting-and-carving pass behind every workspace. Each subsystem lays its
// buffers out with one function over a Carver; run on a null base the same function only counts,
// so the size the entry obtains and the pieces it hands out cannot drift apart.
#pragma once

#include <cstdint>

namespace quorvane {

// Hands out consecutive pieces of one block of doubles. take() starts every piece on a 64-byte
// boundary of the block; takePacked() puts a piece right after the previous one (stores that a
// routine walks as one run). On a null base every piece is a null pointer and only used() counts.
class Carver {
 public:
  explicit Carver(double* base) noexcept : base_(base) {}

  double* take(std::uint64_t n) noexcept {
    align();
    double* p = at();
    used_ += n;
    align();
    return p;
  }
  double* takePacked(std::uint64_t n) noexcept {
    double* p = at();
    used_ += n;
    return p;
  }
  // A table of n pointers, kept in the same block (a pointer has the size of a double).
  double** takePointers(std::uint64_t n) noexcept {
    static_assert(sizeof(double*) == sizeof(double), "pointer tables share the double block");
    return reinterpret_cast<double**>(take(n));
  }
  // Starts the next piece on a 64-byte boundary of the block.
  void align() noexcept { used_ = (used_ + 7) & ~std::uint64_t{7}; }
  // True when pieces are real (a non-null base), false while only counting.
  [[nodiscard]] bool carving() const noexcept { return base_ != nullptr; }
  // Doubles handed out so far, padding included.
  [[nodiscard]] std::uint64_t used() const noexcept { return used_; }

 private:
  double* at() const noexcept { return base_ == nullptr ? nullptr : base_ + used_; }

  double* base_;
  std::uint64_t used_ = 0;
};

}  // namespace quorvane
