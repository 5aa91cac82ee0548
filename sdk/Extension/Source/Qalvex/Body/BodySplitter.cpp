/*
 * Parses a body text and hands the root's children to cgi_param_x2s in document order, packing the
 * results into out from index 0. A child answered with -2 uses up no slot, so four children with
 * one unknown return 3. Other errors end the call and take back the buffer's growth.
 */
#include "Body/BodySplitter.h"

#include "Body/ElementRegistry.h"
#include "Body/XmlChild.h"

int cgi_body_x2s(PARAM_DESC* defaults, uint32_t defaultCount, PARAM_DESC* out, uint32_t maxOut, PARAM_BUF* buffer,
                 PARAM_BUF text) {
  if (defaultCount > PARAM_DESC_MAX || maxOut > PARAM_DESC_MAX || out == nullptr || buffer == nullptr ||
      text.used >= QX_BODY_TEXT_MAX)
    return -1;
  // Tested before the base pointer, so an empty text may come with a null base.
  if (text.used == 0) return 0;
  if (text.base == nullptr) return -1;

  TiXmlDocument doc;
  const TiXmlElement* root = qx_xml_parse(doc, reinterpret_cast<const char*>(text.base), size_t(text.used));
  if (root == nullptr || !qx_name_is_prefix(root->Value(), "body")) return -1;

  const uint64_t usedBefore = buffer->used;
  uint32_t n = 0;
  for (const TiXmlElement* child = root->FirstChildElement(); child != nullptr && n < maxOut;
       child = child->NextSiblingElement()) {
    const int rc = cgi_param_x2s(defaults, defaultCount, child, &out[n], buffer);
    if (rc == -2) continue;
    if (rc != 0) {
      buffer->used = usedBefore;  // nothing half-converted stays behind
      return -1;
    }
    ++n;
  }
  return int(n);
}
