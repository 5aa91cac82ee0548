/*
 * Streams a fixed declaration and then the root through one TinyXML printer, so both share its
 * layout.
 */
#include "Protocol/XmlPrinter.h"

#include <tinyxml.h>

namespace qx {

std::string printXml(const TiXmlElement& root) {
  TiXmlPrinter printer;
  printer.SetIndent("");
  printer.SetLineBreak("\n");
  const TiXmlDeclaration declaration("1.0", "UTF-8", "");
  declaration.Accept(&printer);
  root.Accept(&printer);
  return printer.Str();
}

}  // namespace qx
