// The motion area editor of the Motion page: the channel's newest live
// picture with the detection grid over it, every active cell outlined in
// white. A click flips a cell, a drag fills or clears a block, the release
// commits. The cell geometry follows the view's size.
//
// Thread use: GUI thread only.
#pragma once

#include "MDGridEditor.h"
#include "OpenDisplayWidget.h"

class OpenGLMDGridView : public OpenDisplayWidget {
  Q_OBJECT
 public:
  explicit OpenGLMDGridView(QWidget* parent = nullptr);

  // The committed grid (what a save takes) and the one drawn.
  const MDScopeRecord* mdScope() const { return &editor_.mdScope(); }
  const MDScopeRecord& mdScopeDisplay() const { return editor_.mdScopeDisplay(); }
  // Both grids take the record; false for null.
  bool setMdScope(const MDScopeRecord* grid);
  bool setEnable(bool enable);
  const mdgrid::MDGridEditor& editor() const { return editor_; }

 protected:
  void paintGL() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  mdgrid::ViewPoint viewPoint(const QMouseEvent* event) const;

  mdgrid::MDGridEditor editor_;
};
