#pragma once
// Points, sizes and rectangles of view coordinates, two doubles each (the
// layout the transforms record stores them in). Sizes and rectangles are
// the drawing path's own.

#include "OpenGLImageBuffer.h"

struct OpenGLPoint {
  double x = 0;
  double y = 0;
};

static_assert(sizeof(OpenGLPoint) == 16);
static_assert(sizeof(OpenGLSize) == 16);
static_assert(sizeof(OpenGLRect) == 32);
