/*
 * Builds a page with just a greyed title at its top, and ends its requests on destruction.
 */
#include "PlaceholderConfigPage.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderConfigPage::PlaceholderConfigPage(ConfigureWindowController* window, const QString& title)
    : RemoteConfigItemViewController(window) {
  setObjectName(QStringLiteral("placeholderPage"));
  auto* label = new QLabel(title, this);
  label->setObjectName(QStringLiteral("placeholderTitle"));
  label->setEnabled(false);
  auto* column = new QVBoxLayout(this);
  column->addWidget(label);
  column->addStretch(1);
}

// The call belongs here: in the base destructor virtual calls would no longer reach this class's
// overrides.
PlaceholderConfigPage::~PlaceholderConfigPage() { endRequests(); }
