// Every operation of the math templates is built in both precisions here,
// so a slip in one instantiation fails the library build, not a later user.
#include "Matrix3.h"
#include "Quaternion.h"
#include "Vector2.h"
#include "Vector3.h"

template class Vector2<float>;
template class Vector2<double>;
template class Vector3<float>;
template class Vector3<double>;
template class Quaternion<float>;
template class Quaternion<double>;
template class Math::Matrix3<float>;
template class Math::Matrix3<double>;
