/*
 * Converts between the Extension document and EXTENSION_PARAM. Reading parses the text, checks the
 * root and passes each child to readChild, which overwrites just the field it names. A caller who
 * wants missing children to show as absent therefore fills the record with qx_extension_empty
 * first. Writing goes the other way and leaves out the fields that hold those empty values.
 */
#include "Body/ExtensionBody.h"

#include <cstring>

#include "Body/GbText.h"
#include "Body/XmlChild.h"

EXTENSION_PARAM qx_extension_empty() {
  EXTENSION_PARAM e{};
  // The ids need a marker of their own because 0 is a valid id.
  e.channelId = e.inputId = e.outputId = QX_EXTENSION_NO_ID;
  return e;
}

namespace {

// Negative ids are refused, so a document can never produce QX_EXTENSION_NO_ID. Children with
// unknown names are ignored.
int readChild(const TiXmlElement* c, EXTENSION_PARAM* out) {
  const char* name = c->Value();
  int v = 0;
  if (qx_name_is_prefix(name, "channelId")) {
    if (get_int_from_xmlnode(&v, c, nullptr) != 0 || v < 0 || v > 63) return -1;
    out->channelId = uint32_t(v);
  } else if (qx_name_is_prefix(name, "inputId")) {
    if (get_int_from_xmlnode(&v, c, nullptr) != 0 || v < 0) return -1;
    out->inputId = uint32_t(v);
  } else if (qx_name_is_prefix(name, "outputId")) {
    if (get_int_from_xmlnode(&v, c, nullptr) != 0 || v < 0) return -1;
    out->outputId = uint32_t(v);
  } else if (qx_name_is_prefix(name, "binaryData")) {
    if (get_bool_from_xmlnode(&v, c, nullptr) != 0) return -1;
    out->binaryData = uint32_t(v);
  } else if (qx_name_is_prefix(name, "userName")) {
    if (get_string_from_xmlnode(out->userName, sizeof out->userName, c, nullptr) != 0) return -1;
  } else if (qx_name_is_prefix(name, "token")) {
    if (get_string_from_xmlnode(out->token, sizeof out->token, c, nullptr) != 0) return -1;
  }
  return 0;
}

}  // namespace

int cgi_extension_x2s(const char* text, size_t length, EXTENSION_PARAM* out) {
  if (text == nullptr || out == nullptr) return -1;
  TiXmlDocument doc;
  // The nodes belong to doc and go away with it, so readChild has to store the values in out
  // before this returns.
  const TiXmlElement* root = qx_xml_parse(doc, text, length);
  if (root == nullptr || !qx_name_is_prefix(root->Value(), "ExtenSion")) return -1;
  // When a child fails, out already holds the values of the children before it.
  for (const TiXmlElement* c = root->FirstChildElement(); c; c = c->NextSiblingElement())
    if (readChild(c, out) != 0) return -1;
  return 0;
}

int cgi_extension_x2s(const char* text, EXTENSION_PARAM* out) {
  if (text == nullptr) return -1;
  return cgi_extension_x2s(text, std::strlen(text), out);
}

int cgi_extension_s2x(const EXTENSION_PARAM& in, std::string* text) {
  if (text == nullptr) return -1;
  text->clear();
  const size_t userLen = qx_fixed_text_length(in.userName, sizeof in.userName);
  const size_t tokenLen = qx_fixed_text_length(in.token, sizeof in.token);
  // A length equal to the field size means there is no NUL. Such a text is refused, since it is
  // passed on below without a length.
  if (userLen == sizeof in.userName || tokenLen == sizeof in.token) return -1;

  TiXmlDocument doc;
  qx_xml_start_document(doc);
  TiXmlElement* ext = qx_xml_add_versioned(&doc, "Extension");
  if (ext == nullptr) return -1;
  // Id 0 is written like any other; just the marker is left out.
  if (in.channelId != QX_EXTENSION_NO_ID) add_uint_to_xmlnode(ext, "channelId", in.channelId, 0, 0);
  if (in.inputId != QX_EXTENSION_NO_ID) add_uint_to_xmlnode(ext, "inputId", in.inputId, 0, 0);
  if (in.outputId != QX_EXTENSION_NO_ID) add_uint_to_xmlnode(ext, "outputId", in.outputId, 0, 0);
  if (in.binaryData == 1) add_int_to_xmlnode(ext, "binaryData", 1, 0, 0);
  if (userLen > 0) add_text_to_xmlnode(ext, "userName", in.userName, 0, 0);
  if (tokenLen > 0) add_text_to_xmlnode(ext, "token", in.token, 0, 0);
  *text = qx_xml_print(doc);
  return 0;
}
