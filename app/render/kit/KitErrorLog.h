#pragma once
// Logging an error object and releasing it in one call: the helpers take
// ownership and the error is gone afterwards, logged or not.

#include <QString>

#include <memory>
#include <optional>

struct KitError {
  std::optional<QString> description;
};
using KitErrorRef = std::unique_ptr<KitError>;

// Nothing for no error; otherwise ">> " and its description.
void KitErrorLogAndRelease(KitErrorRef error);
// Nothing for no error or no description. With a format, "%@" in it stands
// for the description (the text is never read as a printf format); without
// one, ">> " and the description.
void KitErrorLogWithFormatAndRelease(const std::optional<QString>& format, KitErrorRef error);
