/*
 * Turns the XML elements of a login exchange into fixed-size parameter records. The single-record
 * readers check their arguments, have cgi_codec_start_record fill a local record, let the children
 * overwrite single fields and append the record last, so a child that fails leaves no record
 * appended. The version list instead adds up to four items through a ParamListAppender and commits
 * them at the end. A child is taken when its name is a prefix of the expected one, others are
 * skipped, and of two children for the same field the later one wins.
 */
#include "Body/LoginBodies.h"

#include <strings.h>

#include <cstring>

#include "Body/XmlChild.h"

int get_param_text_from_xmlnode(PARAM_TEXT* text, const TiXmlElement* element, const char* expectedName) {
  if (text == nullptr) return -1;
  text->capacity = PARAM_TEXT_CAPACITY;
  // Set before the read, so a failed read leaves a length of 0 and not a stale one.
  text->length = 0;
  if (get_string_from_xmlnode(text->text, sizeof text->text, element, expectedName) != 0) return -1;
  text->length = uint32_t(std::strlen(text->text));
  return 0;
}

int cgi_login_user_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  LOGIN_USER_PARAM rec;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_LOGIN_USER, &rec, sizeof rec);
  // Fields without a child keep what cgi_codec_start_record put there.
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    if (qx_name_is_prefix(c->Value(), "userName")) {
      if (get_string_from_xmlnode(rec.userName, sizeof rec.userName, c, nullptr) != 0) return -1;
    } else if (qx_name_is_prefix(c->Value(), "password")) {
      if (get_string_from_xmlnode(rec.password, sizeof rec.password, c, nullptr) != 0) return -1;
    }
  }
  return param_buf_append(buffer, PARAM_TYPE_LOGIN_USER, &rec, sizeof rec, out);
}

int cgi_login_net_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                      PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  LOGIN_NET_PARAM rec;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_LOGIN_NET, &rec, sizeof rec);
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    if (qx_name_is_prefix(c->Value(), "type")) {
      char text[16];
      if (get_string_from_xmlnode(text, sizeof text, c, nullptr) != 0) return -1;
      // Unlike the child's name, the word must match in full apart from case: "wan" is taken, "WA"
      // fails the element.
      if (strcasecmp(text, "LAN") == 0) rec.type = LOGIN_NET_LAN;
      else if (strcasecmp(text, "WAN") == 0) rec.type = LOGIN_NET_WAN;
      else return -1;
    } else if (qx_name_is_prefix(c->Value(), "udpPort")) {
      int port = 0;
      // The range is tested while the value is still signed; after the cast, -1 would be
      // 4294967295. Port 0 passes.
      if (get_int_from_xmlnode(&port, c, nullptr) != 0 || port < 0 || port > 65535) return -1;
      rec.udpPort = uint32_t(port);
    }
  }
  return param_buf_append(buffer, PARAM_TYPE_LOGIN_NET, &rec, sizeof rec, out);
}

int get_ipc_version_from_xmlnode(IPC_VERSION_PARAM* item, const TiXmlElement* element, const char* expectedName) {
  if (item == nullptr || element == nullptr) return -1;
  if (!qx_element_named(element, expectedName)) return -1;
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    // Stays null for an unknown child, which is then skipped. Texts without a child are not
    // touched, so the caller must pass an initialised item.
    PARAM_TEXT* field = nullptr;
    if (qx_name_is_prefix(c->Value(), "platform")) field = &item->platform;
    else if (qx_name_is_prefix(c->Value(), "version")) field = &item->version;
    else if (qx_name_is_prefix(c->Value(), "url")) field = &item->url;
    if (field != nullptr && get_param_text_from_xmlnode(field, c, nullptr) != 0) return -1;
  }
  return 0;
}

int cgi_ipc_version_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                             PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  ParamListAppender list(buffer, PARAM_TYPE_IPC_VERSION_LIST);
  if (!list.ok()) return -1;
  int n = 0;
  // Only IpcVersion children count towards the limit. A fifth one ends the loop without an error,
  // so the first four are kept.
  for (const TiXmlElement* c = element->FirstChildElement(); c && n < IPC_VERSION_MAX;
       c = c->NextSiblingElement()) {
    if (!qx_name_is_prefix(c->Value(), "IpcVersion")) continue;
    // Zeroed for each item, so a text missing from this one is empty and not left over from the
    // item before.
    IPC_VERSION_PARAM item{};
    if (get_ipc_version_from_xmlnode(&item, c, "IpcVersion") != 0 || list.add(&item, sizeof item) != 0) return -1;
    ++n;
  }
  // Reached only when no item failed; a list without items is committed too.
  return list.commit(out);
}

int cgi_random_password_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                            PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  RANDOM_PASSWORD_PARAM rec;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_RANDOM_PASSWORD, &rec, sizeof rec);
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    if (qx_name_is_prefix(c->Value(), "superPassword")) {
      if (get_string_from_xmlnode(rec.superPassword, sizeof rec.superPassword, c, nullptr) != 0) return -1;
    } else if (qx_name_is_prefix(c->Value(), "random")) {
      if (get_string_from_xmlnode(rec.random, sizeof rec.random, c, nullptr) != 0) return -1;
    }
  }
  return param_buf_append(buffer, PARAM_TYPE_RANDOM_PASSWORD, &rec, sizeof rec, out);
}

int cgi_encryption_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  ENCRYPTION_PARAM rec;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_ENCRYPTION, &rec, sizeof rec);
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    // An unknown word overwrites the starting type with md5 and does not fail, unlike the type of
    // cgi_login_net_x2s. Without a type child the starting value stands.
    if (qx_name_is_prefix(c->Value(), "type")) {
      char text[16];
      if (get_string_from_xmlnode(text, sizeof text, c, nullptr) != 0) return -1;
      // Any other word keeps md5, the hash every device understands.
      rec.type = strcasecmp(text, "base64") == 0 ? ENCRYPTION_BASE64 : ENCRYPTION_MD5;
    } else if (qx_name_is_prefix(c->Value(), "nonce")) {
      if (get_string_from_xmlnode(rec.nonce, sizeof rec.nonce, c, nullptr) != 0) return -1;
    }
  }
  return param_buf_append(buffer, PARAM_TYPE_ENCRYPTION, &rec, sizeof rec, out);
}
