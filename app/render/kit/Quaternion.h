#pragma once
// Four-component value of the OpenGL utility kit (float and double): w is
// the scalar part, (x, y, z) the vector part. Rotations travel as arrays of
// (angle in degrees, axis x, y, z); the angle is the whole rotation.

#include <algorithm>
#include <cmath>
#include <limits>

#include "KitScratch.h"

template <typename T>
class Quaternion {
 public:
  T w = 0;
  T x = 0;
  T y = 0;
  T z = 0;

  static constexpr T kPi = sizeof(T) == sizeof(float) ? static_cast<T>(3.1415927)
                                                      : static_cast<T>(3.141592653589793);
  static constexpr T kDefaultTolerance = static_cast<T>(1e-7);

  Quaternion() = default;
  explicit Quaternion(T s) : w(s), x(s), y(s), z(s) {}
  Quaternion(T a, T b) : x(a), y(b) {}
  Quaternion(T a, T b, T c) : w(a), x(b), y(c) {}
  Quaternion(T a, T b, T c, T d) : w(a), x(b), y(c), z(d) {}
  Quaternion(const Quaternion&) = default;
  Quaternion& operator=(const Quaternion&) = default;

  // From (angle in degrees, ax, ay, az); the axis is taken as it is. A null
  // array gives zeros.
  static Quaternion fromRotation(const T* rotation) {
    if (!rotation) return {};
    return fromAngleAxis(rotation[0], rotation + 1);
  }
  static Quaternion fromAngleAxis(T degrees, const T* axis) {
    if (!axis) return {};
    const T half = degrees * kPi / T(360);
    const T s = std::sin(half);
    return {std::cos(half), axis[0] * s, axis[1] * s, axis[2] * s};
  }
  // Copies w, x, y, z; a null pointer gives zeros.
  static Quaternion fromComponents(const T* q) {
    if (!q) return {};
    return {q[0], q[1], q[2], q[3]};
  }
  explicit Quaternion(const Quaternion* q) {
    if (q) *this = *q;
  }

  // A null pointer leaves the quaternion unchanged.
  Quaternion& operator=(const T* q) {
    if (q) *this = fromComponents(q);
    return *this;
  }
  Quaternion& operator=(T s) {
    w = x = y = z = s;
    return *this;
  }

  // Order w, x, y, z. Out-of-range indexes read as NaN; the writable form
  // hands out a throw-away slot instead of memory outside the value.
  T& operator[](int i) {
    switch (i) {
      case 0: return w;
      case 1: return x;
      case 2: return y;
      case 3: return z;
      default: return kit_detail::outOfRangeSlot<T>();
    }
  }
  T operator[](int i) const {
    switch (i) {
      case 0: return w;
      case 1: return x;
      case 2: return y;
      case 3: return z;
      default: return std::numeric_limits<T>::quiet_NaN();
    }
  }

  Quaternion operator+(const Quaternion& q) const { return {w + q.w, x + q.x, y + q.y, z + q.z}; }
  Quaternion operator-(const Quaternion& q) const { return {w - q.w, x - q.x, y - q.y, z - q.z}; }
  Quaternion operator+(T s) const { return {w + s, x + s, y + s, z + s}; }
  Quaternion operator-(T s) const { return {w - s, x - s, y - s, z - s}; }
  Quaternion operator*(T s) const { return {w * s, x * s, y * s, z * s}; }
  // No guard: dividing by 0 gives infinities.
  Quaternion operator/(T s) const { return *this * (T(1) / s); }
  Quaternion& operator+=(T s) { w += s; x += s; y += s; z += s; return *this; }
  Quaternion& operator-=(T s) { w -= s; x -= s; y -= s; z -= s; return *this; }
  Quaternion& operator*=(T s) { w *= s; x *= s; y *= s; z *= s; return *this; }
  // Dividing in place by 0 clears the quaternion.
  Quaternion& operator/=(T s) {
    if (s == 0) {
      w = x = y = z = 0;
    } else {
      *this *= T(1) / s;
    }
    return *this;
  }
  Quaternion operator-() const { return {-w, -x, -y, -z}; }

  T normSquared() const { return w * w + x * x + y * y + z * z; }
  T norm() const { return std::sqrt(normSquared()); }
  T inverseNorm() const { return T(1) / norm(); }
  Quaternion conjugate() const { return {w, -x, -y, -z}; }

  // Unchanged, bit for bit, when already of unit norm within tol. The zero
  // quaternion stays zero.
  Quaternion normalized(T tol = kDefaultTolerance) const {
    const T n = norm();
    if (n == 0) return {};
    if (std::abs(n - T(1)) > tol) return *this / n;
    return *this;
  }

  // The Hamilton product q (x) this: q is applied after this rotation.
  Quaternion product(const Quaternion& q) const {
    return {q.w * w - q.x * x - q.y * y - q.z * z,
            q.w * x + q.x * w + (q.y * z - q.z * y),
            q.w * y + q.y * w + (q.z * x - q.x * z),
            q.w * z + q.z * w + (q.x * y - q.y * x)};
  }

  // Whole angle in degrees and the axis. w is clamped into acos's domain;
  // for a rotation of 0 (or a full turn) the axis has no direction and is
  // given as the unscaled vector part, which is zero for a unit quaternion.
  void toAngleAxis(T& degrees, T axis[3]) const {
    const T h = std::acos(std::clamp(w, T(-1), T(1)));
    const T s = std::sin(h);
    const T k = s == 0 ? T(1) : T(1) / s;
    degrees = h * T(360) / kPi;
    axis[0] = x * k;
    axis[1] = y * k;
    axis[2] = z * k;
  }
  void toRotation(T* rotation) const {
    if (rotation) toAngleAxis(rotation[0], rotation + 1);
  }

  bool isIdentity(T tol) const { return tol > std::abs(w - T(1)); }
};

template <typename T>
T dot(const Quaternion<T>& p, const Quaternion<T>& q) {
  return p.w * q.w + p.x * q.x + p.y * q.y + p.z * q.z;
}

template <typename T>
T distance(const Quaternion<T>& p, const Quaternion<T>& q) {
  return (q - p).norm();
}

template <typename T>
Quaternion<T> absDifference(const Quaternion<T>& p, const Quaternion<T>& q) {
  return {std::abs(q.w - p.w), std::abs(q.x - p.x), std::abs(q.y - p.y), std::abs(q.z - p.z)};
}
