// The mask editor of the Mask page: the channel's newest live picture with up
// to four privacy-mask rectangles over it, black with red outlines (thick
// for the selected one), drawn and edited with the mouse in the fixed
// 336 x 224 edit space (the view is exactly that size; pointer positions are
// edit-space points with the origin at the bottom left).
//
// Thread use: GUI thread only.
#pragma once

#include "OpenDisplayWidget.h"
#include "ShelterEditor.h"

class OpenGLShelterView : public OpenDisplayWidget {
  Q_OBJECT
 public:
  explicit OpenGLShelterView(QWidget* parent = nullptr);

  // The committed record (what a save takes; a rectangle being drawn is not
  // in it) and the one drawn.
  const tagQX_COVER_CFG* shelter() const { return &editor_.shelter(); }
  const tagQX_COVER_CFG& shelterDisplay() const { return editor_.shelterDisplay(); }
  // Both records take the record; false for null.
  bool setShelter(const tagQX_COVER_CFG* record);
  bool setEnable(bool enable);
  bool deleteSelectedShelter();
  int selectedIndex() const { return editor_.selectedIndex(); }
  const shelter::ShelterEditor& editor() const { return editor_; }

 protected:
  void paintGL() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  shelter::EditPoint editPoint(const QMouseEvent* event) const;

  shelter::ShelterEditor editor_;
};
