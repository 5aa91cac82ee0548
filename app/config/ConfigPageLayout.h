// Small layout and input helpers of the settings pages: the save row under
// a page's form, and the filters that pages apply to a field after every
// edit the user makes.
//
// Thread use: GUI thread.
#pragma once

#include "ConfigFieldText.h"

class QBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace configpage {

// The page's layout: the form, then the status line, then the buttons
// (right-aligned), then stretch. The status line starts hidden.
void finishLayout(QWidget* page, QLayout* form, QPushButton* save, QLabel* alert,
                  std::initializer_list<QPushButton*> moreButtons = {});
// The status line's look (wrapped, hidden).
void prepareAlert(QLabel* alert);

// A text beginning with a space empties the field; then the port rule.
void filterPort(QLineEdit* field, int maxValue = 65535);
// A text beginning with a space empties the field; then ASCII only, at
// most maxBytes.
void filterAscii(QLineEdit* field, int maxBytes);
// At most maxBytes in the encoding, cut at whole characters.
void limitBytes(QLineEdit* field, int maxBytes, configtext::Encoding encoding);

}  // namespace configpage
