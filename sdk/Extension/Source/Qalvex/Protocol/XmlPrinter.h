// Every XML document the SDK sends is printed the same way, because devices
// compare lengths and offsets of the printed text: the declaration
// <?xml version="1.0" encoding="UTF-8" ?>, no indent, "\n" after each line.
#pragma once

#include <string>

class TiXmlElement;

namespace qx {

// The declaration line, then root and its children, one element per line; an
// element whose only child is text stays on one line, an empty one prints as
// <name />. The text carries no terminating NUL.
std::string printXml(const TiXmlElement& root);

}  // namespace qx
