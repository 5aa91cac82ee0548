#pragma once
// The native GL window a video view draws on: a child X window of the view's
// top-level, so a new picture costs only that view's draw and swap, and the
// top-level keeps its raster painting. It takes no input: clicks, menus and
// drops reach the widgets under it.
//
// GUI thread only. Owned by the view's window container.

#include <QWindow>
#include <functional>

class OpenDisplaySurface : public QWindow {
  Q_OBJECT
 public:
  // `draw` runs when the surface is exposed, `redraw` asks for a draw
  // later (after a resize), `gone` runs before the native window goes.
  OpenDisplaySurface(std::function<void()> draw, std::function<void()> redraw, std::function<void()> gone);
  // Stops the calls: their receiver is going.
  void detach();

 protected:
  void exposeEvent(QExposeEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  std::function<void()> draw_, redraw_, gone_;
};
