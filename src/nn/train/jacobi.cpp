/*
 * Diagonalises a symmetric matrix by sweeping over the elements above the diagonal and rotating
 * them away, with each rotation also applied to the vectors. Elements below the diagonal are
 * neither read nor written. It ends when the elements above are exactly 0, which dropping
 * negligible ones makes reachable, or unconverged after kMaxSweeps.
 */
#include "nn/train/jacobi.h"

#include <algorithm>
#include <cmath>

namespace vrn {
namespace {

constexpr int kMaxSweeps = 500;
constexpr int kCoarseSweeps = 3;  // These rotate only the larger elements away.
constexpr float kCoarseThreshold = 0.2F;
constexpr int kFirstDroppingSweep = 4;  // From here on a negligible element is set to 0 without a rotation.

// True if even 100 times the element is lost in rounding when added to the other value. Beside 1,
// an element of 1e-10 is negligible and 1e-6 is not; beside 0 only 0 is.
bool isNegligible(float element, float beside) {
  constexpr float kMargin = 100;
  return std::abs(beside) + kMargin * std::abs(element) == std::abs(beside);
}

// The tangent of the smaller angle that zeroes `element`, which lies between diagonal elements `gap` apart.
float rotationTangent(float element, float gap) {
  // The limit of the formula below for a large theta, whose square could overflow. The gap cannot
  // be 0 here, as rotate is not called for an element of 0.
  if (isNegligible(element, gap)) return element / gap;
  const float theta = 0.5F * gap / element;
  const float tangent = 1 / (std::abs(theta) + std::sqrt(theta * theta + 1));
  // For the matrix 2, 1; 1, 2 the gap is 0, so theta is 0 and the tangent 1. The diagonal moves by
  // 1 each way, to the eigenvalues 1 and 3.
  return theta < 0 ? -tangent : tangent;
}

// Keeps the diagonal in two forms: diagonal_ follows every rotation, since the next angle depends
// on it, while shifts_ gathers the same changes until the sweep ends.
class Jacobi {
 public:
  Jacobi(Rows matrix, std::span<float> diagonal, Rows vectors)
      : n_(diagonal.size()), a_(matrix), diagonal_(diagonal), vectors_(vectors), shifts_(n_) {
    for (size_t i = 0; i < n_; ++i) {
      std::fill_n(vectors_[i], n_, 0.0F);
      vectors_[i][i] = 1;
      diagonal_[i] = a_[i][i];
    }
  }

  JacobiOutcome run() {
    // A sweep's shifts are summed apart and added once, which loses less than the running diagonal does.
    Vector<float> settled(diagonal_.begin(), diagonal_.end());
    for (int number = 0; number < kMaxSweeps; ++number) {
      const float remaining = offDiagonalSum();
      // A 1 by 1 matrix ends here at once without a rotation. A NaN above the diagonal never
      // compares equal to 0, so such a matrix ends unconverged.
      if (remaining == 0) return {true, rotations_};
      // With n = 4 and a sum of 8 the threshold is 0.2 * 8 / 16 = 0.1. It lies below the average
      // element, so a coarse sweep starts with something to rotate.
      sweep(number, number < kCoarseSweeps ? kCoarseThreshold * remaining / static_cast<float>(n_ * n_) : 0);
      for (size_t i = 0; i < n_; ++i) diagonal_[i] = settled[i] += std::exchange(shifts_[i], 0.0F);
    }
    return {false, rotations_};
  }

 private:
  float offDiagonalSum() const {
    float sum = 0;
    for (size_t p = 0; p < n_; ++p) {
      for (size_t q = p + 1; q < n_; ++q) sum += std::abs(a_[p][q]);
    }
    return sum;
  }

  void sweep(int number, float threshold) {
    for (size_t p = 0; p < n_; ++p) {
      for (size_t q = p + 1; q < n_; ++q) {
        float& element = a_[p][q];
        if (number >= kFirstDroppingSweep && isNegligible(element, diagonal_[p]) &&
            isNegligible(element, diagonal_[q])) {
          element = 0;
        } else if (std::abs(element) > threshold) {
          rotate(p, q);
        }
      }
    }
  }

  void rotate(size_t p, size_t q) {
    const float tangent = rotationTangent(a_[p][q], diagonal_[q] - diagonal_[p]);
    const float cosine = 1 / std::sqrt(tangent * tangent + 1);
    const float sine = tangent * cosine;
    const float tau = sine / (1 + cosine);
    // Zeroes the element itself, which is why the loops below leave out the pair (p, q).
    const float shift = tangent * std::exchange(a_[p][q], 0.0F);
    shifts_[p] -= shift;
    shifts_[q] += shift;
    diagonal_[p] -= shift;
    diagonal_[q] += shift;

    // The same as cosine * x - sine * y and sine * x + cosine * y, because sine * tau is 1 -
    // cosine. Written as a small correction to the old value it loses less to rounding.
    const auto turn = [=](float& first, float& second) {
      const float x = first, y = second;
      first = x - sine * (y + x * tau);
      second = y + sine * (x - y * tau);
    };
    // Three loops because only the upper triangle is kept: an element that would fall below the
    // diagonal is reached through its mirror image.
    for (size_t j = 0; j < p; ++j) turn(a_[j][p], a_[j][q]);
    for (size_t j = p + 1; j < q; ++j) turn(a_[p][j], a_[j][q]);
    for (size_t j = q + 1; j < n_; ++j) turn(a_[p][j], a_[q][j]);
    for (size_t j = 0; j < n_; ++j) turn(vectors_[p][j], vectors_[q][j]);
    ++rotations_;
  }

  size_t n_;
  Rows a_;
  std::span<float> diagonal_;
  Rows vectors_;
  Vector<float> shifts_;
  int rotations_ = 0;
};

}  // namespace

JacobiOutcome jacobiEigen(Rows matrix, std::span<float> eigenvalues, Rows eigenvectors) {
  return Jacobi(matrix, eigenvalues, eigenvectors).run();
}

}  // namespace vrn
