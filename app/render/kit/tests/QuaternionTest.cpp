/*
 * Runs each quaternion check in float and in double, covering construction, conversion to and from
 * angle and axis in degrees, products and measures. Results that need no rounding are compared
 * with a tolerance of 0, the trigonometric ones with a small one. Much of the weight is on
 * degenerate input, such as null pointers, zero divisors, zero length and w just outside [-1, 1],
 * where the results must stay defined.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Quaternion.h"

namespace {

template <typename T>
class QuaternionTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(QuaternionTest, Precisions);

// Components are compared in the order w, x, y, z. An eps of 0 demands exact equality.
template <typename T>
void expectNear(const Quaternion<T>& q, double w, double x, double y, double z, double eps = 1e-6) {
  EXPECT_NEAR(q.w, w, eps);
  EXPECT_NEAR(q.x, x, eps);
  EXPECT_NEAR(q.y, y, eps);
  EXPECT_NEAR(q.z, z, eps);
}

TYPED_TEST(QuaternionTest, Construction) {
  using T = TypeParam;
  // Four packed values with no padding and no vtable pointer.
  static_assert(sizeof(Quaternion<T>) == 4 * sizeof(T));
  static_assert(!std::is_polymorphic_v<Quaternion<T>>);
  expectNear(Quaternion<T>(), 0, 0, 0, 0, 0);
  // The number of arguments decides where they go: one fills all four components, two set x and y,
  // three set w, x and y.
  expectNear(Quaternion<T>(T(2)), 2, 2, 2, 2, 0);
  expectNear(Quaternion<T>(T(1), T(2)), 0, 1, 2, 0, 0);
  expectNear(Quaternion<T>(T(1), T(2), T(3)), 1, 2, 3, 0, 0);
  expectNear(Quaternion<T>(T(1), T(2), T(3), T(4)), 1, 2, 3, 4, 0);

  const T* none = nullptr;
  expectNear(Quaternion<T>::fromRotation(none), 0, 0, 0, 0, 0);
  expectNear(Quaternion<T>::fromComponents(none), 0, 0, 0, 0, 0);
  Quaternion<T> kept(T(1), T(2), T(3), T(4));
  // Assigning a null pointer keeps the old value, whereas the factory functions above return zeros
  // for one.
  kept = none;
  expectNear(kept, 1, 2, 3, 4, 0);
  const T four[4] = {5, 6, 7, 8};
  kept = four;
  expectNear(kept, 5, 6, 7, 8, 0);

  // The axis is taken as given, not normalised: 180 degrees about (0,2,0).
  const T axis[3] = {0, 2, 0};
  // Half of 180 degrees has cosine 0 and sine 1, so the axis goes through at its own length: y is
  // 2 and the result is not a unit quaternion.
  expectNear(Quaternion<T>::fromAngleAxis(T(180), axis), 0, 0, 2, 0);
}

TYPED_TEST(QuaternionTest, RotationRoundTrip) {
  using T = TypeParam;
  const T rz[4] = {90, 0, 0, 1};
  const Quaternion<T> q = Quaternion<T>::fromRotation(rz);
  // Cosine and sine of 45 degrees, half of the 90 degree turn.
  const double h = std::sqrt(0.5);
  expectNear(q, h, 0, 0, h);
  T back[4];
  q.toRotation(back);
  EXPECT_NEAR(back[0], 90, 1e-3);
  EXPECT_NEAR(back[1], 0, 1e-6);
  EXPECT_NEAR(back[2], 0, 1e-6);
  EXPECT_NEAR(back[3], 1, 1e-5);

  // A turn of 0 degrees is the identity exactly, whichever axis is given.
  const T none[4] = {0, 1, 0, 0};
  expectNear(Quaternion<T>::fromRotation(none), 1, 0, 0, 0, 0);
  q.toRotation(nullptr);  // writes nothing, must not crash
}

TYPED_TEST(QuaternionTest, IdentityAndRoundingGiveFiniteRotation) {
  using T = TypeParam;
  T r[4];
  // The sine of the half angle is 0 here, so no axis can be recovered; zeros are expected instead
  // of a division by zero.
  Quaternion<T>(T(1), T(0), T(0), T(0)).toRotation(r);
  EXPECT_EQ(r[0], 0);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(r[i], 0) << i;
  // w a hair above 1 after rounding: acos would be NaN without the clamp.
  Quaternion<T>(T(1) + T(1e-6), T(0), T(0), T(0)).toRotation(r);
  EXPECT_EQ(r[0], 0);
  EXPECT_FALSE(std::isnan(r[1]));
  // A half turn from w just below -1.
  T angle;
  T axis[3];
  // Clamped to -1, w has an arc cosine of 180 degrees, which doubles to the 360 expected.
  Quaternion<T>(T(-1) - T(1e-6), T(0), T(0), T(0)).toAngleAxis(angle, axis);
  EXPECT_NEAR(angle, 360, 1e-3);
  EXPECT_TRUE(std::isfinite(axis[0]));
}

TYPED_TEST(QuaternionTest, ProductOrder) {
  using T = TypeParam;
  const T rx[4] = {90, 1, 0, 0};
  const T ry[4] = {90, 0, 1, 0};
  const Quaternion<T> p = Quaternion<T>::fromRotation(rx);
  const Quaternion<T> q = Quaternion<T>::fromRotation(ry);
  const Quaternion<T> one(T(1), T(0), T(0), T(0));
  // The identity gives the same result from either side, so these two lines cannot show the order;
  // the unequal pair below does.
  expectNear(one.product(q), q.w, q.x, q.y, q.z);
  expectNear(q.product(one), q.w, q.x, q.y, q.z);
  // With c = cos 45 = s = sin 45, q = c + s j and p = c + s i:
  // q (x) p = c^2 + cs i + cs j + s^2 ji = (0.5, 0.5, 0.5, -0.5), while
  // p (x) q = c^2 + cs i + cs j + s^2 ij = (0.5, 0.5, 0.5, 0.5).
  expectNear(p.product(q), 0.5, 0.5, 0.5, -0.5);
  expectNear(q.product(p), 0.5, 0.5, 0.5, 0.5);
}

TYPED_TEST(QuaternionTest, ArithmeticAndMeasures) {
  using T = TypeParam;
  Quaternion<T> p(T(1), T(2), T(3), T(4));
  const Quaternion<T> q(T(2), T(0), T(-1), T(1));
  expectNear(p + q, 3, 2, 2, 5, 0);
  expectNear(p - q, -1, 2, 4, 3, 0);
  expectNear(p * T(2), 2, 4, 6, 8, 0);
  expectNear(-p, -1, -2, -3, -4, 0);
  expectNear(p.conjugate(), 1, -2, -3, -4, 0);
  expectNear(absDifference(p, q), 1, 2, 4, 3, 0);
  // 1*2 + 2*0 + 3*(-1) + 4*1 = 3. Small whole numbers are exact in both precisions, so equality is
  // fair.
  EXPECT_EQ(dot(p, q), 2 + 0 - 3 + 4);
  EXPECT_EQ(p.normSquared(), 30);
  EXPECT_EQ(Quaternion<T>(T(1), T(1), T(1), T(1)).norm(), 2);
  EXPECT_EQ(Quaternion<T>(T(1), T(1), T(1), T(1)).inverseNorm(), T(0.5));
  EXPECT_EQ(distance(Quaternion<T>(), Quaternion<T>(T(0), T(3), T(4), T(0))), 5);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[3], 4);
  // The cast picks the const operator, which answers an index out of range with NaN. The non-const
  // one returns something assignable that is not a component.
  EXPECT_TRUE(std::isnan(static_cast<const Quaternion<T>&>(p)[4]));
  p[4] = 7;  // lands nowhere
  expectNear(p, 1, 2, 3, 4, 0);

  // The two divisions differ at zero: / lets the infinities through, while /= clears the
  // quaternion.
  const Quaternion<T> inf = p / T(0);
  EXPECT_TRUE(std::isinf(inf.w));
  p /= T(0);
  expectNear(p, 0, 0, 0, 0, 0);

  expectNear(Quaternion<T>(T(0), T(0), T(0), T(2)).normalized(), 0, 0, 0, 1, 0);
  // Zero length has no direction, so zeros come back instead of NaN.
  expectNear(Quaternion<T>().normalized(), 0, 0, 0, 0, 0);
  const Quaternion<T> unit(T(0.5), T(0.5), T(0.5), T(0.5));
  const Quaternion<T> same = unit.normalized();
  // Compares bits, not values: a quaternion already of length 1 must not pick up rounding.
  EXPECT_EQ(std::memcmp(&same, &unit, sizeof unit), 0);
}

TYPED_TEST(QuaternionTest, IdentityTest) {
  using T = TypeParam;
  // In float the literal rounds to exactly 1; in double it is off by 1e-8, inside the tolerance of
  // 1e-7.
  EXPECT_TRUE(Quaternion<T>(T(1.00000001), T(0), T(0), T(0)).isIdentity(T(1e-7)));
  EXPECT_FALSE(Quaternion<T>(T(0.9999), T(0), T(0), T(0)).isIdentity(T(1e-7)));
}

}  // namespace
