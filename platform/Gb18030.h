// GB18030 text of devices, converted with iconv.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace Gb18030 {

// Decodes at most maxBytes bytes, ending at the first NUL within them.
// Nothing when the bytes are not valid GB18030.
std::optional<std::string> toUtf8(const char* text, size_t maxBytes);
// Nothing when the text is not valid UTF-8.
std::optional<std::string> fromUtf8(const std::string& utf8);

}  // namespace Gb18030
