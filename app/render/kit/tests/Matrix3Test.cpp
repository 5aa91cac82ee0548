/*
 * Checks Matrix3 in float and in double. Matrices are built from arrays or from a diagonal, and
 * expectRows compares them element by element in row order. Bad input must stay harmless: null
 * pointers, indexes past 2 and tiny divisors give zeros, NaN or an unchanged matrix, depending on
 * the call. A singular matrix gives an empty optional and a message on stderr, whose text is
 * matched exactly. What counts as singular depends on the tolerance each matrix carries.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Matrix3.h"

namespace {

using Math::Matrix3;

template <typename T>
class Matrix3Test : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
// Must stand before the first TYPED_TEST, which looks up the type list registered here.
TYPED_TEST_SUITE(Matrix3Test, Precisions);

// want is in row order: i / 3 is the row and i % 3 the column, so element 5 is m(1, 2). The
// default eps of 0 demands equality, which suits small whole numbers; results with roots or
// divisions by 25 pass 1e-6.
template <typename T>
void expectRows(const Matrix3<T>& m, const std::array<double, 9>& want, double eps = 0) {
  for (unsigned i = 0; i < 9; ++i) {
    EXPECT_NEAR(m(i / 3, i % 3), want[i], eps) << "element " << i;
  }
}

template <typename T>
Matrix3<T> diag(T a, T b, T c) {
  return Matrix3<T>(Vector3<T>(a, b, c));
}

TYPED_TEST(Matrix3Test, Construction) {
  using T = TypeParam;
  const T v[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  expectRows(Matrix3<T>(true, v), {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The flag tells whether the nine values come row by row; with false they fill columns, which
  // gives the transpose.
  expectRows(Matrix3<T>(false, v), {1, 4, 7, 2, 5, 8, 3, 6, 9});
  const T* none = nullptr;
  expectRows(Matrix3<T>(true, none), {0, 0, 0, 0, 0, 0, 0, 0, 0});
  expectRows(Matrix3<T>(), {0, 0, 0, 0, 0, 0, 0, 0, 0});

  const Vector3<T> a(T(1), T(2), T(3)), b(T(4), T(5), T(6)), c(T(7), T(8), T(9));
  expectRows(Matrix3<T>(true, a, b, c), {1, 2, 3, 4, 5, 6, 7, 8, 9});
  expectRows(Matrix3<T>(false, a, b, c), {1, 4, 7, 2, 5, 8, 3, 6, 9});
  const Vector2<T> a2(T(1), T(2)), b2(T(3), T(4)), c2(T(5), T(6));
  // Two-component vectors leave the third place 0: the last column when they are rows, the last
  // row when they are columns.
  expectRows(Matrix3<T>(true, a2, b2, c2), {1, 2, 0, 3, 4, 0, 5, 6, 0});
  expectRows(Matrix3<T>(false, a2, b2, c2), {1, 3, 5, 2, 4, 6, 0, 0, 0});
  expectRows(diag(T(2), T(3), T(4)), {2, 0, 0, 0, 3, 0, 0, 0, 4});

  Matrix3<T> m(true, v);
  // Unlike the constructor, which turns null into zeros, set leaves the matrix as it was.
  m.set(true, none);
  expectRows(m, {1, 2, 3, 4, 5, 6, 7, 8, 9});
}

TYPED_TEST(Matrix3Test, ToleranceFollowsCopiesNotNewMatrices) {
  using T = TypeParam;
  // Cast to T first, so that the float run compares with the rounded float value and not with the
  // double.
  const T deflt = static_cast<T>(1e-9);
  Matrix3<T> m = diag(T(1), T(2), T(3));
  EXPECT_EQ(m.tolerance(), deflt);
  m.setTolerance(T(0.5));
  // Both copy constructors and assignment carry the 0.5 along, while sums, scaled matrices and
  // transposes start again from the default. In-place addition keeps the tolerance of its target.
  EXPECT_EQ(Matrix3<T>(m).tolerance(), T(0.5));
  EXPECT_EQ(Matrix3<T>(&m).tolerance(), T(0.5));
  Matrix3<T> assigned;
  assigned = m;
  EXPECT_EQ(assigned.tolerance(), T(0.5));
  EXPECT_EQ((m + m).tolerance(), deflt);
  EXPECT_EQ((m * T(2)).tolerance(), deflt);
  EXPECT_EQ(m.transpose().tolerance(), deflt);
  m += m;
  EXPECT_EQ(m.tolerance(), T(0.5));
  const Matrix3<T>* none = nullptr;
  EXPECT_EQ(Matrix3<T>(none).tolerance(), deflt);
  // Zero and negative values are not stored; they bring the default back.
  for (T t : {T(0), T(-1)}) {
    m.setTolerance(t);
    EXPECT_EQ(m.tolerance(), deflt) << t;
  }
}

TYPED_TEST(Matrix3Test, RowsColumnsAndProducts) {
  using T = TypeParam;
  const T v[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Matrix3<T> m(true, v);
  EXPECT_EQ(m.row(1).y, 5);
  EXPECT_EQ(m.column(2).x, 3);
  // Reading a row or column past index 2 gives the zero vector, and writing one, as below, changes
  // nothing.
  EXPECT_EQ(m.row(3).x, 0);
  EXPECT_EQ(m.column(5).z, 0);
  m.setRow(7, Vector3<T>(T(1)));
  m.setColumn(3, Vector3<T>(T(1)));
  expectRows(m, {1, 2, 3, 4, 5, 6, 7, 8, 9});

  const Vector3<T> x(T(1), T(0), T(-1));
  const Vector3<T> mv = m * x;  // rows dotted with x
  // First row: 1 * 1 + 2 * 0 + 3 * -1 = -2.
  EXPECT_EQ(mv.x, -2);
  EXPECT_EQ(mv.y, -2);
  EXPECT_EQ(mv.z, -2);
  const Vector3<T> vm = x * m;  // x dotted with columns
  // First column: 1 * 1 + 4 * 0 + 7 * -1 = -6.
  EXPECT_EQ(vm.x, -6);
  EXPECT_EQ(vm.z, -6);

  // N swaps the first two rows of whatever it is applied after.
  const T perm[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
  const Matrix3<T> n(true, perm);
  const Matrix3<T> d = diag(T(1), T(2), T(3));
  // product puts its argument on the left, so d.product(n) swaps the rows of d, while n.product(d)
  // scales the rows of n by... the columns instead: its 2 lands in row 1, not row 0.
  expectRows(d.product(n), {0, 2, 0, 1, 0, 0, 0, 0, 3});  // N M
  expectRows(n.product(d), {0, 1, 0, 2, 0, 0, 0, 0, 3});  // M N
  Matrix3<T> inPlace = d;
  // The in-place form multiplies in the same order as product, with the argument on the left.
  inPlace *= n;
  expectRows(inPlace, {0, 2, 0, 1, 0, 0, 0, 0, 3});
  const Matrix3<T> md = d - n;
  const Matrix3<T> nd = n - d;
  for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(md(i / 3, i % 3), -nd(i / 3, i % 3));
  expectRows(d + T(1), {2, 1, 1, 1, 3, 1, 1, 1, 4});

  // The rows are linearly dependent (the first plus the third is twice the second), so the
  // determinant is 0.
  EXPECT_EQ(Matrix3<T>(true, v).determinant(), 0);
  const T w[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
  // 2(12 - 0) + 0 + 1(1 - 0) = 25
  EXPECT_EQ(Matrix3<T>(true, w).determinant(), 25);
  expectRows(Matrix3<T>(true, w).transpose(), {2, 1, 0, 0, 3, 1, 1, 0, 4});
}

TYPED_TEST(Matrix3Test, DivisionComparesMagnitude) {
  using T = TypeParam;
  const Matrix3<T> m = diag(T(2), T(4), T(8));
  // 1e-12 is below the default tolerance of 1e-9, so the quotient is the zero matrix rather than
  // huge numbers.
  expectRows(m / T(1e-12), {0, 0, 0, 0, 0, 0, 0, 0, 0});
  // Only the magnitude is compared; a signed test against the tolerance would refuse every
  // negative divisor.
  expectRows(m / T(-2), {-1, 0, 0, 0, -2, 0, 0, 0, -4});
  expectRows(m / T(2), {1, 0, 0, 0, 2, 0, 0, 0, 4});
  Matrix3<T> in = m;
  in /= T(-2);
  expectRows(in, {-1, 0, 0, 0, -2, 0, 0, 0, -4});
  in /= T(1e-12);
  // In place, a divisor that is too small keeps the matrix, where operator/ gives zeros.
  expectRows(in, {-1, 0, 0, 0, -2, 0, 0, 0, -4});
}

TYPED_TEST(Matrix3Test, InverseAndSolve) {
  using T = TypeParam;
  const auto inv = diag(T(2), T(4), T(8)).inverse();
  ASSERT_TRUE(inv.has_value());
  expectRows(*inv, {0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.125});
  // The determinant is -1, so the singularity test has to use its magnitude too.
  const auto flip = diag(T(-1), T(1), T(1)).inverse();
  ASSERT_TRUE(flip.has_value());
  expectRows(*flip, {-1, 0, 0, 0, 1, 0, 0, 0, 1});

  // Inverse of {2,0,1; 1,3,0; 0,1,4} is adj / 25, adj worked out by hand.
  const T w[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
  const auto wi = Matrix3<T>(true, w).inverse();
  ASSERT_TRUE(wi.has_value());
  // The first entry, for example, is (3 * 4 - 0 * 1) / 25 = 12 / 25.
  expectRows(*wi, {12 / 25.0, 1 / 25.0, -3 / 25.0, -4 / 25.0, 8 / 25.0, 1 / 25.0, 1 / 25.0,
                   -2 / 25.0, 6 / 25.0},
             1e-6);
  // 2x + z = 3, x + 3y = 4, y + 4z = 5 has x = y = z = 1.
  const auto x = Matrix3<T>(true, w).solve(Vector3<T>(T(3), T(4), T(5)));
  ASSERT_TRUE(x.has_value());
  EXPECT_NEAR(x->x, 1, 1e-6);
  EXPECT_NEAR(x->y, 1, 1e-6);
  EXPECT_NEAR(x->z, 1, 1e-6);
}

TYPED_TEST(Matrix3Test, SingularMatrixIsReportedAndFails) {
  using T = TypeParam;
  // det = 1e-4^3 = 1e-12
  const Matrix3<T> tiny = diag(T(1e-4), T(1e-4), T(1e-4));
  ::testing::internal::CaptureStderr();
  // The capture has to be read before the next one starts, since gtest allows one stderr capture
  // at a time.
  const auto inv = tiny.inverse();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), ">> ERROR:  Matrix 3 -  3x3 matrix is singular!\n");
  EXPECT_FALSE(inv.has_value());

  ::testing::internal::CaptureStderr();
  // solve refuses the same matrices as inverse, with the same message.
  EXPECT_FALSE(tiny.solve(Vector3<T>(T(1))).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), ">> ERROR:  Matrix 3 -  3x3 matrix is singular!\n");

  // Each matrix judges with its own tolerance: det 8 is singular below 10.
  Matrix3<T> loose = diag(T(2), T(2), T(2));
  loose.setTolerance(T(10));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(loose.inverse().has_value());
  EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
}

TYPED_TEST(Matrix3Test, OutOfRangeElementIsReported) {
  using T = TypeParam;
  Matrix3<T> m = diag(T(1), T(2), T(3));
  const Matrix3<T>& cm = m;
  struct Case { unsigned r, c; const char* text; };
  const Case cases[] = {
      {0, 3, "\n>> ERROR:  Matrix 3 - Column index 3 is outside the column bounds of this matrix!\n"},
      {3, 0, "\n>> ERROR:  Matrix 3 - Row index 3 is outside the row bounds of this matrix!\n"},
      // The row is checked first.
      {4, 7, "\n>> ERROR:  Matrix 3 - Row index 4 is outside the row bounds of this matrix!\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    const T got = cm(c.r, c.c);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.text);
    EXPECT_TRUE(std::isnan(got));
  }
  ::testing::internal::CaptureStderr();
  // The writable form returns a reference to a slot outside the matrix, so the 5 is absorbed; the
  // check of all nine elements below confirms it.
  m(1, 3) = 5;  // lands nowhere
  T& again = m(9, 0);
  ::testing::internal::GetCapturedStderr();
  // NaN even though 5 was just stored through an out-of-range reference, so such a write does not
  // show up in a later bad read.
  EXPECT_TRUE(std::isnan(again));
  expectRows(m, {1, 0, 0, 0, 2, 0, 0, 0, 3});
  m(2, 1) = 6;
  EXPECT_EQ(m(2, 1), 6);
}

TYPED_TEST(Matrix3Test, OrthonormalisedRows) {
  using T = TypeParam;
  const T v[9] = {1, 1, 0, 1, 0, 0, 0, 0, 2};
  const double h = std::sqrt(0.5);
  // Row 0 is {1, 1, 0} divided by its length. Row 1 loses its part along row 0, leaving {0.5,
  // -0.5, 0}, and is scaled to {h, -h, 0}. Row 2 is already at right angles and only shrinks from
  // 2 to 1.
  expectRows(Matrix3<T>(true, v).orthonormalizedRows(), {h, h, 0, h, -h, 0, 0, 0, 1}, 1e-6);
  // A row parallel to an earlier one becomes zero rather than NaN.
  const T par[9] = {1, 0, 0, 2, 0, 0, 0, 3, 0};
  // {2, 0, 0} minus twice row 0 leaves nothing to scale, so the row stays zero; the third row is
  // still scaled to length 1.
  expectRows(Matrix3<T>(true, par).orthonormalizedRows(), {1, 0, 0, 0, 0, 0, 0, 1, 0}, 1e-6);
}

}  // namespace
