#pragma once
// Two-component value vector of the OpenGL utility kit (float and double).
// Plain value: copied by value, no other state, no virtual functions.

#include <cmath>
#include <limits>
#include <utility>

#include "KitScratch.h"

template <typename T>
class Vector2 {
 public:
  T x = 0;
  T y = 0;

  static constexpr T kDefaultTolerance = static_cast<T>(1e-7);

  Vector2() = default;
  explicit Vector2(T s) : x(s), y(s) {}
  Vector2(T ax, T ay) : x(ax), y(ay) {}
  // A null pointer gives zeros.
  explicit Vector2(const T* v) {
    if (v) {
      x = v[0];
      y = v[1];
    }
  }
  explicit Vector2(const Vector2* v) {
    if (v) *this = *v;
  }
  Vector2(const Vector2&) = default;
  Vector2& operator=(const Vector2&) = default;

  // A null pointer leaves the vector unchanged.
  Vector2& operator=(const T* v) {
    if (v) {
      x = v[0];
      y = v[1];
    }
    return *this;
  }
  Vector2& operator=(T s) {
    x = y = s;
    return *this;
  }

  // Out-of-range indexes read as NaN; the writable form hands out a
  // throw-away slot instead of memory outside the vector.
  T& operator[](int i) {
    switch (i) {
      case 0: return x;
      case 1: return y;
      default: return kit_detail::outOfRangeSlot<T>();
    }
  }
  T operator[](int i) const {
    switch (i) {
      case 0: return x;
      case 1: return y;
      default: return std::numeric_limits<T>::quiet_NaN();
    }
  }

  Vector2 operator+(const Vector2& b) const { return {x + b.x, y + b.y}; }
  Vector2 operator-(const Vector2& b) const { return {x - b.x, y - b.y}; }
  Vector2& operator+=(const Vector2& b) { x += b.x; y += b.y; return *this; }
  Vector2& operator-=(const Vector2& b) { x -= b.x; y -= b.y; return *this; }

  Vector2 operator+(T s) const { return {x + s, y + s}; }
  Vector2 operator-(T s) const { return {x - s, y - s}; }
  Vector2 operator*(T s) const { return {x * s, y * s}; }
  // No guard: dividing by 0 gives infinities, as plain division does.
  Vector2 operator/(T s) const { return {x / s, y / s}; }
  Vector2& operator+=(T s) { x += s; y += s; return *this; }
  Vector2& operator-=(T s) { x -= s; y -= s; return *this; }
  Vector2& operator*=(T s) { x *= s; y *= s; return *this; }
  // Dividing in place by 0 keeps the vector.
  Vector2& operator/=(T s) {
    if (s != 0) {
      x /= s;
      y /= s;
    }
    return *this;
  }
  Vector2 operator-() const { return {-x, -y}; }

  void swap() { std::swap(x, y); }

  T lengthSquared() const { return x * x + y * y; }
  T length() const { return std::sqrt(lengthSquared()); }
  T inverseLength() const { return T(1) / length(); }
  T angle() const { return std::atan2(y, x); }
  T angleFromY() const { return std::atan2(x, y); }
  T sphereHeight(T radius) const {
    const T d = lengthSquared();
    const T r2 = radius * radius;
    return d > r2 ? T(0) : std::sqrt(r2 - d);
  }

  // Unchanged, bit for bit, when already of unit length within tol. A zero
  // vector stays the zero vector.
  Vector2 normalized(T tol = kDefaultTolerance) const {
    const T len = length();
    if (len == 0) return {};
    if (std::abs(len - T(1)) > tol) return {x / len, y / len};
    return *this;
  }
};

template <typename T>
T dot(const Vector2<T>& a, const Vector2<T>& b) {
  return a.x * b.x + a.y * b.y;
}

template <typename T>
T distance(const Vector2<T>& a, const Vector2<T>& b) {
  return (b - a).length();
}

template <typename T>
T cosine(const Vector2<T>& a, const Vector2<T>& b) {
  return dot(a, b) * (T(1) / a.length()) * (T(1) / b.length());
}

template <typename T>
Vector2<T> absDifference(const Vector2<T>& a, const Vector2<T>& b) {
  return {std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

// (dot(v, n) / dot(n, n)) n; the zero vector when n is zero.
template <typename T>
Vector2<T> projection(const Vector2<T>& v, const Vector2<T>& n) {
  const T nn = dot(n, n);
  if (nn == 0) return {};
  return n * (dot(v, n) / nn);
}

// Unit part of v across n. For an n already of unit length within tol the
// result is the zero vector (kept as the kit has always answered).
template <typename T>
Vector2<T> perpendicular(const Vector2<T>& v, const Vector2<T>& n,
                         T tol = Vector2<T>::kDefaultTolerance) {
  if (!(std::abs(n.length() - T(1)) > tol)) return {};
  const double nn = static_cast<double>(dot(n, n));
  if (nn == 0) return {};
  const T k = static_cast<T>(static_cast<double>(dot(v, n)) / nn);
  const Vector2<T> rest = v - n * k;
  const T len = rest.length();
  return len == 0 ? Vector2<T>() : rest / len;
}
