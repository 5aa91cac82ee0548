#include "PreviewViewController.h"

PreviewViewController::PreviewViewController(QWidget* parent) : PageViewController(parent) {
  setObjectName("PreviewView");
}
