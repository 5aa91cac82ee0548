#include "DevicesWindowController.h"

DevicesWindowController::DevicesWindowController(QWidget* parent) : QDialog(parent) {}

void DevicesWindowController::showWindow() {
  exec();
  device_.reset();
}
