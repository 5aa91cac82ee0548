#pragma once
// 3 x 3 matrix of the OpenGL utility kit (float and double), row by row:
// element (r, c) is m[3r + c]. Each matrix carries its own tolerance, used
// to call a matrix singular and to refuse too small divisors. Misuse (an
// index out of range, inverting a singular matrix) is reported on stderr.

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "KitScratch.h"
#include "Vector2.h"
#include "Vector3.h"

namespace Math {

template <typename T>
class Matrix3 {
 public:
  static constexpr T kDefaultTolerance = static_cast<T>(1e-9);

  Matrix3() = default;

  // rows: the values row by row; otherwise column by column. A null
  // pointer gives zeros.
  Matrix3(bool rows, const T* values) { set(rows, values); }
  Matrix3(bool rows, const Vector3<T>& a, const Vector3<T>& b, const Vector3<T>& c) {
    set(rows, a, b, c);
  }
  Matrix3(bool rows, const Vector2<T>& a, const Vector2<T>& b, const Vector2<T>& c) {
    set(rows, Vector3<T>(a, 0), Vector3<T>(b, 0), Vector3<T>(c, 0));
  }
  explicit Matrix3(const Vector3<T>& diagonal) {
    m_[0] = diagonal.x;
    m_[4] = diagonal.y;
    m_[8] = diagonal.z;
  }
  explicit Matrix3(const Matrix3* other) {
    if (other) *this = *other;
  }
  Matrix3(const Matrix3&) = default;
  Matrix3& operator=(const Matrix3&) = default;

  virtual ~Matrix3() {
    for (T& e : m_) e = 0;
    tolerance_ = 0;
  }

  // A null pointer changes nothing.
  void set(bool rows, const T* values) {
    if (!values) return;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m_[3 * r + c] = rows ? values[3 * r + c] : values[3 * c + r];
    }
  }
  void set(bool rows, const Vector3<T>& a, const Vector3<T>& b, const Vector3<T>& c) {
    if (rows) {
      setRow(0, a);
      setRow(1, b);
      setRow(2, c);
    } else {
      setColumn(0, a);
      setColumn(1, b);
      setColumn(2, c);
    }
  }

  // Past the last row or column: the zero vector, and setting does nothing.
  Vector3<T> row(unsigned i) const {
    if (i > 2) return {};
    return {m_[3 * i], m_[3 * i + 1], m_[3 * i + 2]};
  }
  Vector3<T> column(unsigned i) const {
    if (i > 2) return {};
    return {m_[i], m_[i + 3], m_[i + 6]};
  }
  void setRow(unsigned i, const Vector3<T>& v) {
    if (i > 2) return;
    m_[3 * i] = v.x;
    m_[3 * i + 1] = v.y;
    m_[3 * i + 2] = v.z;
  }
  void setColumn(unsigned i, const Vector3<T>& v) {
    if (i > 2) return;
    m_[i] = v.x;
    m_[i + 3] = v.y;
    m_[i + 6] = v.z;
  }

  // An index out of range is reported; reading gives NaN, and writing goes
  // to a throw-away slot that never reaches another matrix or thread.
  T& operator()(unsigned r, unsigned c) {
    if (!inRange(r, c)) return kit_detail::outOfRangeSlot<T>();
    return m_[3 * r + c];
  }
  T operator()(unsigned r, unsigned c) const {
    if (!inRange(r, c)) return std::numeric_limits<T>::quiet_NaN();
    return m_[3 * r + c];
  }

  T tolerance() const { return tolerance_; }
  void setTolerance(T t) { tolerance_ = t > 0 ? t : kDefaultTolerance; }

  Matrix3 operator+(const Matrix3& n) const {
    Matrix3 out;
    for (int i = 0; i < 9; ++i) out.m_[i] = m_[i] + n.m_[i];
    return out;
  }
  Matrix3 operator-(const Matrix3& n) const {
    Matrix3 out;
    for (int i = 0; i < 9; ++i) out.m_[i] = m_[i] - n.m_[i];
    return out;
  }
  Matrix3& operator+=(const Matrix3& n) {
    for (int i = 0; i < 9; ++i) m_[i] += n.m_[i];
    return *this;
  }
  Matrix3& operator-=(const Matrix3& n) {
    for (int i = 0; i < 9; ++i) m_[i] -= n.m_[i];
    return *this;
  }

  // The product of this matrix by n is n M: n is applied after M.
  Matrix3 product(const Matrix3& n) const {
    Matrix3 out;
    for (unsigned r = 0; r < 3; ++r) {
      for (unsigned c = 0; c < 3; ++c) out.m_[3 * r + c] = dot(n.row(r), column(c));
    }
    return out;
  }
  // M becomes n M, keeping its tolerance.
  Matrix3& operator*=(const Matrix3& n) {
    const Matrix3 p = product(n);
    for (int i = 0; i < 9; ++i) m_[i] = p.m_[i];
    return *this;
  }

  Matrix3 operator+(T s) const { return map([s](T e) { return e + s; }); }
  Matrix3 operator-(T s) const { return map([s](T e) { return e - s; }); }
  Matrix3 operator*(T s) const { return map([s](T e) { return e * s; }); }
  Matrix3& operator+=(T s) { for (T& e : m_) e += s; return *this; }
  Matrix3& operator-=(T s) { for (T& e : m_) e -= s; return *this; }
  Matrix3& operator*=(T s) { for (T& e : m_) e *= s; return *this; }

  // Divisors smaller in magnitude than the tolerance are refused: the new
  // form gives the zero matrix, the in-place form keeps M.
  Matrix3 operator/(T s) const {
    if (!(std::abs(s) >= tolerance_)) return {};
    const T k = T(1) / s;
    return map([k](T e) { return e * k; });
  }
  Matrix3& operator/=(T s) {
    if (std::abs(s) >= tolerance_) *this *= T(1) / s;
    return *this;
  }

  Vector3<T> operator*(const Vector3<T>& v) const {
    return {dot(row(0), v), dot(row(1), v), dot(row(2), v)};
  }

  T determinant() const {
    return m_[0] * (m_[4] * m_[8] - m_[5] * m_[7]) + m_[1] * (m_[5] * m_[6] - m_[3] * m_[8]) +
           m_[2] * (m_[3] * m_[7] - m_[4] * m_[6]);
  }

  Matrix3 transpose() const {
    Matrix3 out;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) out.m_[3 * r + c] = m_[3 * c + r];
    }
    return out;
  }

  // Nothing when M is singular (|det| below its tolerance); that is also
  // reported on stderr.
  std::optional<Matrix3> inverse() const {
    const T c00 = m_[4] * m_[8] - m_[5] * m_[7];
    const T c01 = m_[5] * m_[6] - m_[3] * m_[8];
    const T c02 = m_[3] * m_[7] - m_[4] * m_[6];
    const T det = m_[0] * c00 + m_[1] * c01 + m_[2] * c02;
    if (!(std::abs(det) >= tolerance_)) {
      std::fputs(">> ERROR:  Matrix 3 -  3x3 matrix is singular!\n", stderr);
      return std::nullopt;
    }
    const T k = T(1) / det;
    Matrix3 out;
    T* o = out.m_;
    o[0] = c00 * k;
    o[1] = (m_[2] * m_[7] - m_[1] * m_[8]) * k;
    o[2] = (m_[1] * m_[5] - m_[2] * m_[4]) * k;
    o[3] = c01 * k;
    o[4] = (m_[0] * m_[8] - m_[2] * m_[6]) * k;
    o[5] = (m_[2] * m_[3] - m_[0] * m_[5]) * k;
    o[6] = c02 * k;
    o[7] = (m_[1] * m_[6] - m_[0] * m_[7]) * k;
    o[8] = (m_[0] * m_[4] - m_[1] * m_[3]) * k;
    return out;
  }

  // x with M x = b; nothing when M is singular.
  std::optional<Vector3<T>> solve(const Vector3<T>& b) const {
    const std::optional<Matrix3> inv = inverse();
    if (!inv) return std::nullopt;
    return *inv * b;
  }

  // Gram-Schmidt on the rows. A row that depends on the ones before it
  // becomes the zero row.
  Matrix3 orthonormalizedRows() const {
    const T tol = Vector3<T>::kDefaultTolerance;
    const Vector3<T> u0 = row(0).normalized(tol);
    const Vector3<T> u1 = (row(1) - projection(row(1), u0)).normalized(tol);
    const Vector3<T> u2 = (row(2) - projection(row(2), u0) - projection(row(2), u1)).normalized(tol);
    return Matrix3(true, u0, u1, u2);
  }

 private:
  bool inRange(unsigned r, unsigned c) const {
    if (r > 2) {
      std::fprintf(stderr, "\n>> ERROR:  Matrix 3 - Row index %u is outside the row bounds of this matrix!\n", r);
      return false;
    }
    if (c > 2) {
      std::fprintf(stderr, "\n>> ERROR:  Matrix 3 - Column index %u is outside the column bounds of this matrix!\n", c);
      return false;
    }
    return true;
  }

  template <typename F>
  Matrix3 map(F f) const {
    Matrix3 out;
    for (int i = 0; i < 9; ++i) out.m_[i] = f(m_[i]);
    return out;
  }

  T m_[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  T tolerance_ = kDefaultTolerance;
};

template <typename T>
Vector3<T> operator*(const Vector3<T>& v, const Matrix3<T>& m) {
  return {dot(v, m.column(0)), dot(v, m.column(1)), dot(v, m.column(2))};
}

}  // namespace Math
