#pragma once
// Points, sizes and rectangles of view coordinates, two doubles each (the
// layout the transforms record stores them in).

struct OpenGLPoint {
  double x = 0;
  double y = 0;
};

struct OpenGLSize {
  double width = 0;
  double height = 0;
};

struct OpenGLRect {
  OpenGLPoint origin;
  OpenGLSize size;
};

static_assert(sizeof(OpenGLPoint) == 16);
static_assert(sizeof(OpenGLSize) == 16);
static_assert(sizeof(OpenGLRect) == 32);
