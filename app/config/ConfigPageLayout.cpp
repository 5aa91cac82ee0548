/*
 * Arranges a settings page and attaches input filters to its line edits. Each filter hands a
 * configtext rule to applyOnEdit, which runs it after a user's edit and writes the result back if
 * it differs.
 */
#include "ConfigPageLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

namespace configpage {

namespace {

// Rewrites the field only when the rule changed its text; typing goes on
// at the end of what the rule left.
void applyOnEdit(QLineEdit* field, std::function<QString(const QString&)> rule) {
  // textEdited is sent for typing but not for setText, so the write-back cannot trigger the rule
  // again, and texts set by the program pass unfiltered. The field is also the context object, so
  // the connection ends with it.
  QObject::connect(field, &QLineEdit::textEdited, field, [field, rule](const QString& text) {
    const QString out = rule(text);
    if (out != text) field->setText(out);
  });
}

}  // namespace

void prepareAlert(QLabel* alert) {
  alert->setWordWrap(true);
  alert->setObjectName(QStringLiteral("alertMessage"));
  alert->hide();
}

void finishLayout(QWidget* page, QLayout* form, QPushButton* save, QLabel* alert,
                  std::initializer_list<QPushButton*> moreButtons) {
  auto* v = new QVBoxLayout(page);
  v->addLayout(form);
  if (alert) {
    prepareAlert(alert);
    v->addWidget(alert);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // The further buttons stand to the left of save.
  for (QPushButton* b : moreButtons) buttons->addWidget(b);
  if (save) buttons->addWidget(save);
  v->addLayout(buttons);
  v->addStretch(1);
}

void filterPort(QLineEdit* field, int maxValue) {
  applyOnEdit(field, [maxValue](const QString& t) { return configtext::portFieldText(t, maxValue); });
}

void filterAscii(QLineEdit* field, int maxBytes) {
  applyOnEdit(field, [maxBytes](const QString& t) {
    return t.startsWith(QLatin1Char(' ')) ? QString() : configtext::asciiFieldText(t, maxBytes);
  });
}

void limitBytes(QLineEdit* field, int maxBytes, configtext::Encoding encoding) {
  applyOnEdit(field, [maxBytes, encoding](const QString& t) { return configtext::cutToBytes(t, maxBytes, encoding); });
}

}  // namespace configpage
