// Eigenvalues and eigenvectors of a symmetric matrix, by cyclic Jacobi rotations in single precision.
#pragma once

#include "nn/train/train_kernels.h"

namespace vrn {

struct JacobiOutcome {
  bool converged = false;
  int rotations = 0;
};

// The matrix has as many rows and columns as there are eigenvalues, and loses its elements above the diagonal. Row i of
// `eigenvectors` belongs to eigenvalue i; they come in no order.
JacobiOutcome jacobiEigen(Rows matrix, std::span<float> eigenvalues, Rows eigenvectors);

}  // namespace vrn
