#pragma once
// The camera, clipping, object and mouse state of OpenGLTransforms. Its
// bytes are also what data() and setData() exchange, so the layout below is
// a format: little-endian, natural alignment, 280 bytes.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "OpenGLGeometry.h"

struct OpenGLVector {
  double x;
  double y;
  double z;
};

struct OpenGLCamera {
  OpenGLVector eye;
  OpenGLVector direction;
  OpenGLVector up;
  double aperture;  // degrees
  OpenGLSize viewport;
  OpenGLPoint origin;
};

struct OpenGLClippingPlanes {
  double left;
  double right;
  double top;
  double bottom;
  double near;
  double far;
};

struct OpenGLObjectTracking {
  float scene[4];   // drags already finished
  float object[4];  // accumulated automatic spin
  float drag[4];    // the drag in progress
  OpenGLPoint last;  // last mouse location
};

struct OpenGLObjectPhysics {
  float angle[3];  // degrees about x, y, z for the current step
  float velocity[3];
  float acceleration[3];
};

struct OpenGLObject {
  float size;
  // 4 bytes of padding at 164: the tracking block starts on 8 bytes.
  OpenGLObjectTracking tracking;
  OpenGLObjectPhysics physics;
  // 4 bytes of padding at 268.
};

struct OpenGLStates {
  uint8_t mouseDown;
  uint8_t dolly;
  uint8_t pan;
  uint8_t trackball;
  uint8_t rotation;
};

struct OpenGLTransformsData {
  OpenGLCamera camera;
  OpenGLClippingPlanes planes;
  OpenGLObject object;
  OpenGLStates states;
  // 3 bytes of padding at 277.
};

static_assert(std::endian::native == std::endian::little, "the record's byte image is little-endian");
static_assert(sizeof(OpenGLTransformsData) == 280);
static_assert(offsetof(OpenGLTransformsData, camera.eye) == 0);
static_assert(offsetof(OpenGLTransformsData, camera.direction) == 24);
static_assert(offsetof(OpenGLTransformsData, camera.up) == 48);
static_assert(offsetof(OpenGLTransformsData, camera.aperture) == 72);
static_assert(offsetof(OpenGLTransformsData, camera.viewport) == 80);
static_assert(offsetof(OpenGLTransformsData, camera.origin) == 96);
static_assert(offsetof(OpenGLTransformsData, planes) == 112);
static_assert(offsetof(OpenGLTransformsData, planes.near) == 144);
static_assert(offsetof(OpenGLTransformsData, planes.far) == 152);
static_assert(offsetof(OpenGLTransformsData, object.size) == 160);
static_assert(offsetof(OpenGLTransformsData, object.tracking.scene) == 168);
static_assert(offsetof(OpenGLTransformsData, object.tracking.object) == 184);
static_assert(offsetof(OpenGLTransformsData, object.tracking.drag) == 200);
static_assert(offsetof(OpenGLTransformsData, object.tracking.last) == 216);
static_assert(offsetof(OpenGLTransformsData, object.physics.angle) == 232);
static_assert(offsetof(OpenGLTransformsData, object.physics.velocity) == 244);
static_assert(offsetof(OpenGLTransformsData, object.physics.acceleration) == 256);
static_assert(sizeof(OpenGLObject) == 112);
static_assert(offsetof(OpenGLTransformsData, states.mouseDown) == 272);
static_assert(offsetof(OpenGLTransformsData, states.dolly) == 273);
static_assert(offsetof(OpenGLTransformsData, states.pan) == 274);
static_assert(offsetof(OpenGLTransformsData, states.trackball) == 275);
static_assert(offsetof(OpenGLTransformsData, states.rotation) == 276);
