/*
 * Builds the rows and widgets of a form page: addRow fills the grid, makeBottomRow the line
 * beneath it, and layOutFormPage joins both on the page. Widgets created without a parent get one
 * when their layout is installed on the page.
 */
#include "ConfigPageSupport.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace configpage {

// Indexes start at 0 and labels at 1, so index 0 gives "Channel01".
QString channelLabel(int index) { return QString::asprintf("Channel%02ld", long(index) + 1); }

void reloadCombo(QComboBox* combo, int count, QString (*label)(int)) {
  // Must be read before clear(), which loses the selection. With item 5 selected, a count of 8
  // keeps it and a count of 4 selects item 0.
  const int selected = combo->currentIndex();
  QSignalBlocker block(combo);
  combo->clear();
  for (int i = 0; i < count; ++i) combo->addItem(label(i));
  if (count <= 0) return;
  combo->setCurrentIndex(selected >= 0 && selected < count ? selected : 0);
}

QLabel* addRow(QGridLayout* grid, int row, const QString& label, QWidget* control) {
  auto* text = new QLabel(label);
  grid->addWidget(text, row, 0, Qt::AlignRight);
  grid->addWidget(control, row, 1);
  return text;
}

QLabel* makeFormAlertMessage() {
  auto* message = new QLabel;
  message->setObjectName(QStringLiteral("alertMessage"));
  message->setStyleSheet(QStringLiteral("color: red"));
  message->hide();
  return message;
}

QPushButton* makeButton(const QString& title, const QString& objectName, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setObjectName(objectName);
  return button;
}

QHBoxLayout* makeBottomRow(QLabel* message, std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  row->addWidget(message);
  row->addStretch(1);
  for (QWidget* b : buttons) row->addWidget(b);
  return row;
}

void layOutFormPage(QWidget* page, QGridLayout* form, QHBoxLayout* bottom) {
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addLayout(bottom);
}

}  // namespace configpage
