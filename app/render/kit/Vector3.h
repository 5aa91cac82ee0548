#pragma once
// Three-component value vector of the OpenGL utility kit (float and double).
// Plain value: copied by value, no other state, no virtual functions. The
// components are x, y, z; r, g, b and s, t, p name the same three.

#include <cmath>
#include <limits>

#include "KitScratch.h"
#include "Vector2.h"

template <typename T>
class Vector3 {
 public:
  T x = 0;
  T y = 0;
  T z = 0;

  static constexpr T kDefaultTolerance = static_cast<T>(1e-7);

  Vector3() = default;
  explicit Vector3(T s) : x(s), y(s), z(s) {}
  Vector3(T ax, T ay) : x(ax), y(ay) {}
  Vector3(T ax, T ay, T az) : x(ax), y(ay), z(az) {}
  Vector3(const Vector2<T>& v, T az) : x(v.x), y(v.y), z(az) {}
  // A null pointer gives zeros.
  explicit Vector3(const T* v) {
    if (v) {
      x = v[0];
      y = v[1];
      z = v[2];
    }
  }
  explicit Vector3(const Vector3* v) {
    if (v) *this = *v;
  }
  Vector3(const Vector3&) = default;
  Vector3& operator=(const Vector3&) = default;

  // A null pointer leaves the vector unchanged.
  Vector3& operator=(const T* v) {
    if (v) {
      x = v[0];
      y = v[1];
      z = v[2];
    }
    return *this;
  }
  Vector3& operator=(T s) {
    x = y = z = s;
    return *this;
  }

  T& r() { return x; }
  T& g() { return y; }
  T& b() { return z; }
  T& s() { return x; }
  T& t() { return y; }
  T& p() { return z; }
  T r() const { return x; }
  T g() const { return y; }
  T b() const { return z; }
  T s() const { return x; }
  T t() const { return y; }
  T p() const { return z; }

  // Out-of-range indexes read as NaN; the writable form hands out a
  // throw-away slot instead of memory outside the vector.
  T& operator[](int i) {
    switch (i) {
      case 0: return x;
      case 1: return y;
      case 2: return z;
      default: return kit_detail::outOfRangeSlot<T>();
    }
  }
  T operator[](int i) const {
    switch (i) {
      case 0: return x;
      case 1: return y;
      case 2: return z;
      default: return std::numeric_limits<T>::quiet_NaN();
    }
  }

  void copyTo(T out[3]) const {
    out[0] = x;
    out[1] = y;
    out[2] = z;
  }

  Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }

  Vector3 operator+(T k) const { return {x + k, y + k, z + k}; }
  Vector3 operator-(T k) const { return {x - k, y - k, z - k}; }
  Vector3 operator*(T k) const { return {x * k, y * k, z * k}; }
  // No guard: dividing by 0 gives infinities, as plain division does.
  Vector3 operator/(T k) const { return {x / k, y / k, z / k}; }
  Vector3& operator+=(T k) { x += k; y += k; z += k; return *this; }
  Vector3& operator-=(T k) { x -= k; y -= k; z -= k; return *this; }
  Vector3& operator*=(T k) { x *= k; y *= k; z *= k; return *this; }
  // Dividing in place by 0 keeps the vector.
  Vector3& operator/=(T k) {
    if (k != 0) {
      x /= k;
      y /= k;
      z /= k;
    }
    return *this;
  }
  Vector3 operator-() const { return {-x, -y, -z}; }

  // Replaces this vector by cross(this, o).
  Vector3& cross(const Vector3& o) {
    *this = Vector3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
    return *this;
  }

  T lengthSquared() const { return x * x + y * y + z * z; }
  T length() const { return std::sqrt(lengthSquared()); }
  T inverseLength() const { return T(1) / length(); }
  // Height above (x, y) on the sphere of this radius round the origin; the
  // whole squared length counts, z included. 0 outside the outline.
  T sphereHeight(T radius) const {
    const T d = lengthSquared();
    const T r2 = radius * radius;
    return d > r2 ? T(0) : std::sqrt(r2 - d);
  }

  // Unchanged, bit for bit, when already of unit length within tol. A zero
  // vector stays the zero vector.
  Vector3 normalized(T tol = kDefaultTolerance) const {
    const T len = length();
    if (len == 0) return {};
    if (std::abs(len - T(1)) > tol) return {x / len, y / len, z / len};
    return *this;
  }
};

template <typename T>
T dot(const Vector3<T>& a, const Vector3<T>& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

template <typename T>
Vector3<T> cross(const Vector3<T>& a, const Vector3<T>& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

template <typename T>
T distance(const Vector3<T>& a, const Vector3<T>& b) {
  return (b - a).length();
}

template <typename T>
T cosine(const Vector3<T>& a, const Vector3<T>& b) {
  return dot(a, b) * (T(1) / a.length()) * (T(1) / b.length());
}

// 1 / (|a| |b| |a x b|).
template <typename T>
T inverseLengthProduct(const Vector3<T>& a, const Vector3<T>& b) {
  return (T(1) / a.length()) * (T(1) / b.length()) * (T(1) / cross(a, b).length());
}

template <typename T>
Vector3<T> absDifference(const Vector3<T>& a, const Vector3<T>& b) {
  return {std::abs(b.x - a.x), std::abs(b.y - a.y), std::abs(b.z - a.z)};
}

// (dot(v, n) / dot(n, n)) n; the zero vector when n is zero.
template <typename T>
Vector3<T> projection(const Vector3<T>& v, const Vector3<T>& n) {
  const T nn = dot(n, n);
  if (nn == 0) return {};
  return n * (dot(v, n) / nn);
}

template <typename T>
Vector3<T> unitNormal(const Vector3<T>& a, const Vector3<T>& b) {
  const T tol = Vector3<T>::kDefaultTolerance;
  return cross(a.normalized(tol), b.normalized(tol)).normalized(tol);
}

template <typename T>
Vector3<T> unitNormal(const Vector3<T>& p, const Vector3<T>& q, const Vector3<T>& r) {
  return unitNormal(q - p, r - p);
}

// Unit part of v across n. For an n already of unit length within tol the
// result is the zero vector (kept as the kit has always answered).
template <typename T>
Vector3<T> perpendicular(const Vector3<T>& v, const Vector3<T>& n,
                         T tol = Vector3<T>::kDefaultTolerance) {
  if (!(std::abs(n.length() - T(1)) > tol)) return {};
  const double nn = static_cast<double>(dot(n, n));
  if (nn == 0) return {};
  const T k = static_cast<T>(static_cast<double>(dot(v, n)) / nn);
  const Vector3<T> rest = v - n * k;
  const T len = rest.length();
  return len == 0 ? Vector3<T>() : rest / len;
}
