/*
 * Runs the same checks on two- and three-component vectors in float and double, with one tolerance
 * test for double alone. Whole-number inputs are compared exactly, and a tolerance is allowed
 * where roots or fractions round. Much of the weight is on awkward input: null pointers, indexes
 * out of range, zero divisors and zero-length vectors each have a fixed result that callers can
 * count on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Vector2.h"
#include "Vector3.h"

namespace {

template <typename T>
class VectorTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
// Every TYPED_TEST below is built once for float and once for double, with TypeParam as the
// component type.
TYPED_TEST_SUITE(VectorTest, Precisions);

// Stricter than ==: it tells 0 from -0 and notices a change in the last bit. It suits types
// without padding, which the layout test guarantees for these vectors.
template <typename T>
bool sameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

TYPED_TEST(VectorTest, LayoutIsPlainComponents) {
  using T = TypeParam;
  // Checked while compiling. An added member or virtual function would change the size and break
  // code that treats an array of vectors as a plain run of components.
  static_assert(sizeof(Vector2<T>) == 2 * sizeof(T));
  static_assert(sizeof(Vector3<T>) == 3 * sizeof(T));
  static_assert(!std::is_polymorphic_v<Vector3<T>>);
  static_assert(std::is_trivially_copyable_v<Vector3<T>>);
}

TYPED_TEST(VectorTest, ConstructionAndAssignment) {
  using T = TypeParam;
  const T xyz[3] = {1, 2, 3};
  // A typed null selects the pointer-to-components overload; the pointer-to-vector one is tried
  // separately below.
  const T* none = nullptr;

  const Vector2<T> d2;
  EXPECT_EQ(d2.x, 0);
  EXPECT_EQ(d2.y, 0);
  const Vector3<T> s3(T(4));
  EXPECT_EQ(s3.x, 4);
  EXPECT_EQ(s3.y, 4);
  EXPECT_EQ(s3.z, 4);
  const Vector3<T> xy(T(5), T(6));
  EXPECT_EQ(xy.z, 0);
  const Vector3<T> from2(Vector2<T>(T(7), T(8)), T(9));
  EXPECT_EQ(from2.x, 7);
  EXPECT_EQ(from2.y, 8);
  EXPECT_EQ(from2.z, 9);
  const Vector3<T> fromArray(xyz);
  EXPECT_EQ(fromArray.y, 2);
  EXPECT_EQ(fromArray.b(), 3);

  // Constructing from null gives zeros; assigning from null keeps the value.
  const Vector3<T> fromNull(none);
  EXPECT_EQ(fromNull.x, 0);
  EXPECT_EQ(fromNull.z, 0);
  const Vector3<T>* nullVec = nullptr;
  EXPECT_EQ(Vector3<T>(nullVec).y, 0);
  Vector3<T> kept(T(1), T(2), T(3));
  kept = none;
  EXPECT_EQ(kept.x, 1);
  EXPECT_EQ(kept.z, 3);
  Vector2<T> kept2(T(1), T(2));
  kept2 = none;
  EXPECT_EQ(kept2.y, 2);
  kept = T(-2);
  EXPECT_EQ(kept.y, -2);
}

TYPED_TEST(VectorTest, ArithmeticAndDivisionByZero) {
  using T = TypeParam;
  const Vector3<T> a(T(1), T(2), T(3));
  const Vector3<T> b(T(4), T(-5), T(6));
  const Vector3<T> sum = a + b;
  EXPECT_EQ(sum.x, 5);
  EXPECT_EQ(sum.y, -3);
  EXPECT_EQ(sum.z, 9);
  const Vector3<T> diff = a - b;
  EXPECT_EQ(diff.y, 7);
  EXPECT_EQ((a * T(2)).z, 6);
  EXPECT_EQ((a - T(1)).x, 0);
  EXPECT_EQ((-a).y, -2);
  EXPECT_EQ(dot(a, b), 4 - 10 + 18);
  // (2*6 - 3*-5, 3*4 - 1*6, 1*-5 - 2*4)
  const Vector3<T> c = cross(a, b);
  EXPECT_EQ(c.x, 27);
  EXPECT_EQ(c.y, 6);
  EXPECT_EQ(c.z, -13);
  Vector3<T> inPlace = a;
  // All three results must be computed before any is stored. If x and y were overwritten first, z
  // would come out as 27 * -5 - 6 * 4 = -159.
  inPlace.cross(b);
  EXPECT_EQ(inPlace.x, 27);
  EXPECT_EQ(inPlace.z, -13);

  Vector3<T> keep = a;
  // Dividing in place by 0 does nothing, while the binary operator below gives infinities, so a /=
  // s and a = a / s are not interchangeable.
  keep /= T(0);
  EXPECT_EQ(keep.x, 1);
  EXPECT_EQ(keep.z, 3);
  Vector2<T> keep2(T(1), T(-1));
  keep2 /= T(0);
  EXPECT_EQ(keep2.y, -1);
  const Vector3<T> inf = a / T(0);
  EXPECT_TRUE(std::isinf(inf.x));
  EXPECT_TRUE(std::isinf((keep2 / T(0)).y));

  Vector2<T> sw(T(1), T(2));
  sw.swap();
  EXPECT_EQ(sw.x, 2);
  EXPECT_EQ(sw.y, 1);
}

TYPED_TEST(VectorTest, ElementAccessIsChecked) {
  using T = TypeParam;
  Vector3<T> v(T(1), T(2), T(3));
  v[1] = 9;
  EXPECT_EQ(v.y, 9);
  EXPECT_EQ(v[2], 3);
  const Vector3<T>& cv = v;
  EXPECT_TRUE(std::isnan(cv[3]));
  EXPECT_TRUE(std::isnan(cv[-1]));
  // A write past the end lands nowhere: the vector and the next bad read
  // are untouched.
  v[3] = 42;
  EXPECT_EQ(v.x, 1);
  EXPECT_EQ(v.z, 3);
  // Since v is not const, this uses the same overload as the write above, and must still give NaN
  // and not the 42.
  EXPECT_TRUE(std::isnan(v[7]));
  Vector2<T> w(T(1), T(2));
  w[2] = 5;
  EXPECT_EQ(w.x, 1);
  EXPECT_TRUE(std::isnan(static_cast<const Vector2<T>&>(w)[2]));
}

TYPED_TEST(VectorTest, Measures) {
  using T = TypeParam;
  const Vector3<T> a(T(3), T(4), T(0));
  EXPECT_EQ(a.lengthSquared(), 25);
  EXPECT_EQ(a.length(), 5);
  EXPECT_EQ(a.inverseLength(), T(1) / T(5));
  // No guard for zero length here, unlike in normalized().
  EXPECT_TRUE(std::isinf(Vector3<T>().inverseLength()));
  EXPECT_EQ(distance(Vector3<T>(T(1), T(1), T(1)), Vector3<T>(T(4), T(5), T(1))), 5);
  // (3,4,0).(4,-3,0) = 0: perpendicular.
  EXPECT_EQ(cosine(a, Vector3<T>(T(4), T(-3), T(0))), 0);
  EXPECT_NEAR(cosine(a, Vector3<T>(T(6), T(8), T(0))), 1, 1e-6);
  EXPECT_NEAR(Vector2<T>(T(0), T(1)).angle(), std::acos(-1.0) / 2, 1e-6);
  EXPECT_EQ(Vector2<T>(T(0), T(1)).angleFromY(), 0);
  // |a| = 5, |b| = 1, a x b = (0, 0, -4): 1 / 20.
  EXPECT_NEAR(inverseLengthProduct(a, Vector3<T>(T(1), T(0), T(0))), 0.05, 1e-7);

  struct Case { T x, y, z, r, height; };
  // The height is sqrt(r * r - length squared), held at 0 from the outline outwards. For radius 4
  // that would be the root of 16 - 25, which is NaN without the limit.
  const Case cases[] = {
      {3, 4, 0, 5, 0},   // on the outline
      {3, 4, 0, 4, 0},   // outside
      {0, 0, 0, 2, 2},   // centre
      {0, 3, 0, 5, 4},   // sqrt(25 - 9)
      {0, 0, 3, 5, 4},   // z counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Vector3<T>(c.x, c.y, c.z).sphereHeight(c.r), c.height) << c.x << "," << c.y << "," << c.z;
  }
  EXPECT_EQ(Vector2<T>(T(0), T(3)).sphereHeight(T(5)), 4);
}

TYPED_TEST(VectorTest, Normalisation) {
  using T = TypeParam;
  const Vector2<T> unit(T(0.6), T(0.8));
  // A vector whose length is already within the tolerance of 1 comes back bit for bit, so
  // normalising again adds no rounding drift.
  EXPECT_TRUE(sameBits(unit.normalized(), unit));
  const Vector2<T> n = Vector2<T>(T(3), T(4)).normalized();
  EXPECT_NEAR(n.x, 0.6, 1e-7);
  EXPECT_NEAR(n.y, 0.8, 1e-7);
  const Vector3<T> n3 = Vector3<T>(T(0), T(0), T(-2)).normalized();
  EXPECT_EQ(n3.z, -1);
  // A zero vector stays zero instead of turning into NaN.
  const Vector3<T> z = Vector3<T>().normalized();
  EXPECT_EQ(z.x, 0);
  EXPECT_EQ(z.y, 0);
  EXPECT_EQ(z.z, 0);
  EXPECT_EQ(Vector2<T>().normalized().x, 0);
}

TEST(VectorDoubleTest, NormalisationToleranceIsStrict) {
  // The length is off by 5e-8: inside a tolerance of 1e-7, so the vector is kept, but outside
  // 1e-9, so it is divided down to exactly 1.
  const Vector2<double> v(1.00000005, 0);
  EXPECT_TRUE(sameBits(v.normalized(1e-7), v));
  const Vector2<double> n = v.normalized(1e-9);
  EXPECT_EQ(n.x, 1);
  EXPECT_EQ(n.y, 0);
}

TYPED_TEST(VectorTest, DerivedVectors) {
  using T = TypeParam;
  const Vector3<T> ad = absDifference(Vector3<T>(T(1), T(5), T(-2)), Vector3<T>(T(4), T(2), T(-2)));
  EXPECT_EQ(ad.x, 3);
  EXPECT_EQ(ad.y, 3);
  EXPECT_EQ(ad.z, 0);

  // Onto a non-unit n: (2,3,0).(2,0,0) / 4 = 1, times (2,0,0).
  const Vector3<T> p = projection(Vector3<T>(T(2), T(3), T(0)), Vector3<T>(T(2), T(0), T(0)));
  EXPECT_EQ(p.x, 2);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(projection(Vector3<T>(T(1), T(2), T(3)), Vector3<T>()).x, 0);
  const Vector2<T> p2 = projection(Vector2<T>(T(3), T(3)), Vector2<T>(T(0), T(3)));
  EXPECT_EQ(p2.x, 0);
  EXPECT_EQ(p2.y, 3);

  // Argument order sets the direction: swapping the two vectors would give z = -1. The same goes
  // for the last two points in the three-point form.
  const Vector3<T> nz = unitNormal(Vector3<T>(T(2), T(0), T(0)), Vector3<T>(T(0), T(5), T(0)));
  EXPECT_EQ(nz.x, 0);
  EXPECT_EQ(nz.y, 0);
  EXPECT_EQ(nz.z, 1);
  // Points (1,1,1), (1,1,4), (3,1,1): (0,0,3) x (2,0,0) = (0,6,0).
  const Vector3<T> ny = unitNormal(Vector3<T>(T(1), T(1), T(1)), Vector3<T>(T(1), T(1), T(4)),
                                   Vector3<T>(T(3), T(1), T(1)));
  EXPECT_EQ(ny.y, 1);
  EXPECT_EQ(ny.x, 0);

  // Across a non-unit n: (1,1,0) - (1,0,0) = (0,1,0).
  const Vector3<T> perp = perpendicular(Vector3<T>(T(1), T(1), T(0)), Vector3<T>(T(3), T(0), T(0)));
  EXPECT_EQ(perp.x, 0);
  EXPECT_EQ(perp.y, 1);
  // For a unit n the answer has always been the zero vector.
  const Vector3<T> unitN = perpendicular(Vector3<T>(T(1), T(1), T(0)), Vector3<T>(T(1), T(0), T(0)));
  EXPECT_EQ(unitN.y, 0);
  // v along n leaves no remainder: zero, not NaN.
  const Vector3<T> along = perpendicular(Vector3<T>(T(4), T(0), T(0)), Vector3<T>(T(2), T(0), T(0)));
  EXPECT_EQ(along.x, 0);
  EXPECT_FALSE(std::isnan(along.y));
}

}  // namespace
