// Children of the display output element: resolution table, ranges and the
// dwell table of the device's monitor output.
#include <climits>

#include "Body/BodyValues.h"
#include "Body/SystemBodies.h"
#include "Body/XmlChild.h"

namespace {

// The element's own name may be a shortening of the expected one: "res" passes for "resolution",
// "resolutionX" does not. A null expectedName switches the check off, which the readers below use
// for children they have already matched.
bool nameOk(const TiXmlElement* element, const char* expectedName) {
  return expectedName == nullptr || qx_name_is_prefix(element->Value(), expectedName);
}

}  // namespace

// Fills target->list from index 0 and sets count only after the last child has been read. On
// failure count keeps its old value although some list entries may already be overwritten. An
// element without resolution children succeeds with count 0.
int get_resolution_list_from_xmlnode(RESOLUTION_TABLE_PARAM* target, const TiXmlElement* element,
                                     const char* expectedName) {
  if (target == nullptr || element == nullptr || !nameOk(element, expectedName)) return -1;
  uint32_t n = 0;
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    if (!qx_name_is_prefix(c->Value(), "resolution")) continue;
    // Tested before the write, so one entry more than the table holds fails the whole element
    // instead of being dropped.
    if (n == RESOLUTION_TABLE_MAX) return -1;
    if (get_resolution_from_xmlnode(&target->list[n], c, nullptr) != 0) return -1;
    ++n;
  }
  target->count = n;
  return 0;
}

// Passes the whole target to the list reader, because that one sets the count as well as the
// entries. A part whose child is absent keeps what target held before the call.
int get_output_resolution_from_xmlnode(RESOLUTION_TABLE_PARAM* target, const TiXmlElement* element,
                                       const char* expectedName) {
  if (target == nullptr || element == nullptr || !nameOk(element, expectedName)) return -1;
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "currentResolution")) rc = get_resolution_from_xmlnode(&target->current, c, nullptr);
    else if (qx_name_is_prefix(n, "resolutionList")) rc = get_resolution_list_from_xmlnode(target, c, nullptr);
    if (rc != 0) return -1;
  }
  return 0;
}

// Each bound is checked only for being 0 or more; min, max and current are not compared with each
// other, so a caller that needs them ordered has to check that itself.
int get_range_from_xmlnode(RANGE_PARAM* target, const TiXmlElement* element, const char* expectedName) {
  if (target == nullptr || element == nullptr || !nameOk(element, expectedName)) return -1;
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    // The order decides for shortened names: a child "m" is a prefix of both words and is read as
    // max, while "mi" can only be min.
    if (qx_name_is_prefix(n, "max")) rc = body_read_int_range(&target->max, c, 0, INT_MAX);
    else if (qx_name_is_prefix(n, "min")) rc = body_read_int_range(&target->min, c, 0, INT_MAX);
    else if (qx_name_is_prefix(n, "current")) rc = body_read_int_range(&target->current, c, 0, INT_MAX);
    if (rc != 0) return -1;
  }
  return 0;
}

// Works like the resolution list: entries go in from index 0, count is stored last, and an entry
// beyond DWELL_TABLE_MAX fails the element. The entries are read without the range limit that the
// current dwell gets.
int get_dwell_list_from_xmlnode(DWELL_TABLE_PARAM* target, const TiXmlElement* element, const char* expectedName) {
  if (target == nullptr || element == nullptr || !nameOk(element, expectedName)) return -1;
  uint32_t n = 0;
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    if (!qx_name_is_prefix(c->Value(), "dwell")) continue;
    if (n == DWELL_TABLE_MAX) return -1;
    if (get_int_from_xmlnode(&target->dwell[n], c, nullptr) != 0) return -1;
    ++n;
  }
  target->count = n;
  return 0;
}

// Children are written straight into target as they come, so a failure at a later child leaves the
// earlier values changed.
int get_dwell_from_xmlnode(DWELL_TABLE_PARAM* target, const TiXmlElement* element, const char* expectedName) {
  if (target == nullptr || element == nullptr || !nameOk(element, expectedName)) return -1;
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "current")) rc = body_read_int_range(&target->current, c, 0, INT_MAX);
    else if (qx_name_is_prefix(n, "dwellList")) rc = get_dwell_list_from_xmlnode(target, c, nullptr);
    if (rc != 0) return -1;
  }
  return 0;
}
