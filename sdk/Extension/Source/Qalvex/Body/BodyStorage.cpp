// Disk lists: the disks a device reports and the disks to initialise.
#include <climits>
#include <iterator>

#include "Body/BodyFields.h"
#include "Body/BodyValues.h"
#include "Body/SystemBodies.h"
#include "Body/XmlChild.h"

namespace {

// The member's name doubles as the XML name, so renaming a member of HDD_INFO_PARAM changes which
// elements are understood.
#define HDD_FIELD(f) {#f, BODY_FIELD_INT, offsetof(HDD_INFO_PARAM, f), INT_MIN, INT_MAX}
// remainSize has to stand before remainSizeM: a child "remainSize" is a prefix of both and would
// otherwise land in remainSizeM. The longer name is no prefix of the shorter and passes on to its
// own entry.
const BodyField kHddInfo[] = {
    HDD_FIELD(number), HDD_FIELD(capacity), HDD_FIELD(format), HDD_FIELD(mount), HDD_FIELD(remainSize),
    HDD_FIELD(remainSizeM),
};

const BodyField kInitId = {"initId", BODY_FIELD_INT, offsetof(HDD_INIT_PARAM, initId), 0, INT_MAX};

}  // namespace

// Entries beyond HDD_INFO_LIST_MAX are left out without an error, but a child with another name
// among those read fails the list. The list is committed only after its last entry has been
// accepted.
int cgi_hdd_info_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                          PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  ParamListAppender list(buffer, PARAM_TYPE_HDD_INFO_LIST);
  if (!list.ok()) return -1;
  int n = 0;
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr && n < HDD_INFO_LIST_MAX;
       c = c->NextSiblingElement(), ++n) {
    if (!qx_name_is_prefix(c->Value(), "HddInfo")) return -1;
    // Starts from zeros for each disk, so a missing child reads as 0 and nothing carries over from
    // the disk before or from the defaults.
    HDD_INFO_PARAM hdd{};
    if (body_read_fields(&hdd, kHddInfo, int(std::size(kHddInfo)), c) != 0) return -1;
    if (list.add(&hdd, sizeof hdd) != 0) return -1;
  }
  return list.commit(out);
}

// Each entry must have an initId as its first child; later children are ignored. An entry without
// one fails the whole list, so the zero in a fresh record is not mistaken for a chosen disk.
int cgi_hdd_init_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                          PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  ParamListAppender list(buffer, PARAM_TYPE_HDD_INIT_LIST);
  if (!list.ok()) return -1;
  int n = 0;
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr && n < HDD_INIT_LIST_MAX;
       c = c->NextSiblingElement(), ++n) {
    if (!qx_name_is_prefix(c->Value(), "HddInit")) return -1;
    const TiXmlElement* first = c->FirstChildElement();
    if (first == nullptr || !qx_name_is_prefix(first->Value(), kInitId.name)) return -1;
    HDD_INIT_PARAM init{};
    if (body_read_field(&init, kInitId, first) != 0) return -1;
    if (list.add(&init, sizeof init) != 0) return -1;
  }
  return list.commit(out);
}
