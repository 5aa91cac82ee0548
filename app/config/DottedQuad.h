// The four numbers of an IPv4 address text as the LAN page edits them.
//
// Thread use: any thread; no state.
#pragma once

#include <QString>
#include <array>

namespace dottedquad {

using Quad = std::array<long long, 4>;

// Reads up to four decimal numbers separated by dots, as the device writes
// them; numbers missing from the text are 0 ("192.168.1" is 192.168.1.0).
Quad parse(const QString& text);
// "%d.%d.%d.%d".
QString format(const Quad& quad);
// Every number is 0 to 255.
bool isValid(const Quad& quad);

}  // namespace dottedquad
