// The device's user lists: configured users and the users online now. Both
// carry passwords, which are never logged.
#include <strings.h>

#include <climits>
#include <cstring>

#include "Body/AbilityBodies.h"
#include "Body/BodyValues.h"
#include "Body/XmlChild.h"
#include "util/ByteOrder.h"

namespace {

// The first descriptor of the type wins. A null defaults array and a missing type both give null,
// which the record readers take as "nothing to merge with", not as an error.
const PARAM_DESC* findList(const PARAM_DESC* defaults, uint32_t count, uint32_t typeId) {
  if (defaults == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i)
    if (defaults[i].typeId == typeId) return &defaults[i];
  return nullptr;
}

// A defaults list must be whole records, 1 to 20 of them.
bool listShapeOk(const PARAM_DESC* list, size_t recordSize) {
  // The modulo alone would let a length of 0 through, hence the separate minimum of one record.
  // For a 100-byte record, 2000 bytes pass as 20 records, 150 fail as a broken record and 2100
  // fail as 21.
  return list->data != nullptr && list->length % recordSize == 0 && list->length / recordSize >= 1 &&
         list->length / recordSize <= 20;
}

// The position of a word is the value stored in userSetState, so "modify" is stored as 3.
// Reordering the words changes the stored codes, and kSetStateAdd must stay the index of "add".
const char* const kSetStates[] = {"none", "add", "delete", "modify"};
enum { kSetStateAdd = 1 };

// One element's values plus a flag for each field that was present. The flags tell a value sent as
// 0 from one not sent at all, which decides whether overlayUser replaces the field of the matched
// entry.
struct UserFields {
  USER_PARAM v{};
  bool id = false, name = false, password = false, level = false, login = false, setState = false;
};

// Collects the children into f without looking at the device's list. Children with other names are
// skipped, a repeated child overwrites the earlier one, and the first bad value ends the read with
// -1.
int readUser(UserFields* f, const TiXmlElement* element) {
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    if (qx_name_is_prefix(n, "userId")) {
      // The lower bound of 0 refuses negative ids.
      if (body_read_int_range(&f->v.userId, c, 0, INT_MAX) != 0) return -1;
      f->id = true;
    } else if (qx_name_is_prefix(n, "userName")) {
      // 31 characters plus the terminator take up to 32 bytes of the field.
      if (body_read_short_text(f->v.userName, 31, c) != 0) return -1;
      f->name = true;
    } else if (qx_name_is_prefix(n, "password")) {
      if (body_read_short_text(f->v.password, 31, c) != 0) return -1;
      f->password = true;
    } else if (qx_name_is_prefix(n, "userLevel")) {
      if (body_read_uint_range(&f->v.userLevel, c, 0, 1) != 0) return -1;
      f->level = true;
    } else if (qx_name_is_prefix(n, "loginState")) {
      if (body_read_flag(&f->v.loginState, c) != 0) return -1;
      f->login = true;
    } else if (qx_name_is_prefix(n, "userSetState")) {
      char text[16];
      if (body_read_short_text(text, 15, c) != 0) return -1;
      // The match ignores case but needs the whole word: "Delete" gives 2, while "del" gives -1
      // and fails the user.
      const int i = body_keyword_index(text, kSetStates, 4);
      if (i < 0) return -1;
      f->v.userSetState = uint32_t(i);
      f->setState = true;
    }
  }
  return 0;
}

// Replaces just the fields that were sent, so the others keep what the caller put in the record:
// the matched entry, or zeros. The texts are copied as whole arrays, terminator included.
void overlayUser(USER_PARAM* r, const UserFields& f) {
  if (f.id) r->userId = f.v.userId;
  if (f.name) std::memcpy(r->userName, f.v.userName, sizeof r->userName);
  if (f.password) std::memcpy(r->password, f.v.password, sizeof r->password);
  if (f.level) r->userLevel = f.v.userLevel;
  if (f.login) r->loginState = f.v.loginState;
  if (f.setState) r->userSetState = f.v.userSetState;
}

// Either key is enough. If id 2 is sent with a new name, the entry with id 2 matches and the later
// overlay renames it; a name sent with a new id works the same way round. The name is compared
// over its full width, so bytes after the terminator count too.
bool userMatches(const USER_PARAM& entry, const UserFields& f) {
  return (f.id && entry.userId == f.v.userId) ||
         (f.name && std::memcmp(entry.userName, f.v.userName, sizeof entry.userName) == 0);
}

// The same value-and-flag pairing as UserFields, for a user who is online.
struct OnlineFields {
  ONLINE_USER_PARAM v{};
  bool id = false, session = false, name = false, password = false, level = false, ip = false, mac = false,
       outOfLine = false, online = false;
};

// Here a flag is set before its result is checked. That is harmless because one check after the
// chain turns a failure into -1, and the caller then leaves without using the flags.
int readOnlineUser(OnlineFields* f, const TiXmlElement* element) {
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "userId")) {
      rc = body_read_int_range(&f->v.userId, c, 0, INT_MAX);
      f->id = true;
    } else if (qx_name_is_prefix(n, "sessionId")) {
      rc = body_read_int_range(&f->v.sessionId, c, 0, INT_MAX);
      f->session = true;
    } else if (qx_name_is_prefix(n, "userName")) {
      rc = body_read_short_text(f->v.userName, 31, c);
      f->name = true;
    } else if (qx_name_is_prefix(n, "password")) {
      rc = body_read_short_text(f->v.password, 31, c);
      f->password = true;
    } else if (qx_name_is_prefix(n, "userLevel")) {
      rc = body_read_uint_range(&f->v.userLevel, c, 0, 1);
      f->level = true;
    } else if (qx_name_is_prefix(n, "ipAddress")) {
      rc = body_read_short_text(f->v.ipAddress, 15, c);
      f->ip = true;
    } else if (qx_name_is_prefix(n, "macAddress")) {
      char mac[18];
      rc = body_read_short_text(mac, 17, c);
      // The record keeps only the first five characters.
      std::memset(f->v.macAddress, 0, sizeof f->v.macAddress);
      std::memcpy(f->v.macAddress, mac, strnlen(mac, sizeof f->v.macAddress - 1));
      f->mac = true;
    } else if (qx_name_is_prefix(n, "enableOutoffLine")) {
      rc = body_read_flag(&f->v.enableOutoffLine, c);
      f->outOfLine = true;
    } else if (qx_name_is_prefix(n, "isOnline")) {
      // Taken as a plain integer: unlike the ids and the level, it gets no range check here.
      rc = get_int_from_xmlnode(&f->v.isOnline, c, nullptr);
      f->online = true;
    }
    if (rc != 0) return -1;
  }
  return 0;
}

// Runs after the session's entry has been copied into the record, so a value that was sent
// replaces the listed one and the remaining fields stay as listed.
void overlayOnlineUser(ONLINE_USER_PARAM* r, const OnlineFields& f) {
  if (f.id) r->userId = f.v.userId;
  if (f.session) r->sessionId = f.v.sessionId;
  if (f.name) std::memcpy(r->userName, f.v.userName, sizeof r->userName);
  if (f.password) std::memcpy(r->password, f.v.password, sizeof r->password);
  if (f.level) r->userLevel = f.v.userLevel;
  if (f.ip) std::memcpy(r->ipAddress, f.v.ipAddress, sizeof r->ipAddress);
  if (f.mac) std::memcpy(r->macAddress, f.v.macAddress, sizeof r->macAddress);
  if (f.outOfLine) r->enableOutoffLine = f.v.enableOutoffLine;
  if (f.online) r->isOnline = f.v.isOnline;
}

// Shared body of both list codecs. It looks up the defaults list once, hands it to readItem for
// each child, and adds the finished records to the buffer one by one. One bad item fails the whole
// list, and commit, which gets the output descriptor, is then not reached.
template <typename Item, typename ReadItem>
int readList(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
             PARAM_BUF* buffer, uint32_t typeId, int maxItems, const char* itemName, ReadItem readItem) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  const PARAM_DESC* list = findList(defaults, defaultCount, typeId);
  ParamListAppender appender(buffer, typeId);
  if (!appender.ok()) return -1;
  int n = 0;
  // Children beyond maxItems are ignored without an error. An element with no children goes
  // straight to commit.
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr && n < maxItems;
       c = c->NextSiblingElement(), ++n) {
    Item item{};
    if (readItem(list, &item, c, itemName) != 0) return -1;
    if (appender.add(&item, sizeof item) != 0) return -1;
  }
  return appender.commit(out);
}

}  // namespace

// Builds one user in three steps: read what was sent, find the matching entry in the list, then
// lay the sent fields over it. With a null list the search is skipped and the fields not sent stay
// zero. The record has meaning just when the result is 0.
int get_user_from_xmlnode(const PARAM_DESC* list, USER_PARAM* record, const TiXmlElement* element,
                          const char* expectedName) {
  if (record == nullptr || element == nullptr) return -1;
  if (expectedName != nullptr && !qx_name_is_prefix(element->Value(), expectedName)) return -1;
  UserFields f;
  // Without an id or a name there is no key to find the user by.
  if (readUser(&f, element) != 0 || (!f.id && !f.name)) return -1;
  std::memset(record, 0, sizeof *record);
  if (list != nullptr) {
    if (!listShapeOk(list, sizeof(USER_PARAM))) return -1;
    const size_t count = list->length / sizeof(USER_PARAM);
    USER_PARAM entry;
    // The first entry is tested outside the loop, which therefore starts at 1; listShapeOk has
    // made sure that it exists. Copying the bytes out also avoids relying on the alignment of the
    // data.
    std::memcpy(&entry, list->data, sizeof entry);
    bool found = userMatches(entry, f);
    // A user being added is not in the device's list yet.
    if (!found && !(f.setState && f.v.userSetState == kSetStateAdd)) {
      for (size_t i = 1; i < count && !found; ++i) {
        std::memcpy(&entry, list->data + i * sizeof entry, sizeof entry);
        found = userMatches(entry, f);
      }
      // For another set state, or none sent, a user missing from the list is an error: there is
      // nothing to modify or delete.
      if (!found) return -1;
    }
    // With no match, which happens here just for an add, the record stays zeroed and holds nothing
    // but the sent fields.
    if (found) *record = entry;
  }
  overlayUser(record, f);
  return 0;
}

// Works like get_user_from_xmlnode, but the session id is the sole key and must be present. A user
// id or name that was sent never selects an entry; it merely overwrites that field in the one
// found.
int get_online_user_from_xmlnode(const PARAM_DESC* list, ONLINE_USER_PARAM* record, const TiXmlElement* element,
                                 const char* expectedName) {
  if (record == nullptr || element == nullptr) return -1;
  if (expectedName != nullptr && !qx_name_is_prefix(element->Value(), expectedName)) return -1;
  OnlineFields f;
  if (readOnlineUser(&f, element) != 0 || !f.session) return -1;
  std::memset(record, 0, sizeof *record);
  if (list != nullptr) {
    if (!listShapeOk(list, sizeof(ONLINE_USER_PARAM))) return -1;
    const size_t count = list->length / sizeof(ONLINE_USER_PARAM);
    bool found = false;
    for (size_t i = 0; i < count && !found; ++i) {
      // Entries are copied straight into the caller's record, so after a failed search it holds
      // the last one compared and must not be used.
      std::memcpy(record, list->data + i * sizeof *record, sizeof *record);
      found = record->sessionId == f.v.sessionId;
    }
    if (!found) return -1;
  }
  // The fields the device sent are kept, with or without a defaults list.
  overlayOnlineUser(record, f);
  return 0;
}

// The item name "User" is checked for each child, so a child of another name fails the list and is
// not skipped.
int cgi_user_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                      PARAM_BUF* buffer) {
  return readList<USER_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_USER_LIST, USER_LIST_MAX,
                              "User", get_user_from_xmlnode);
}

int cgi_online_user_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                             PARAM_DESC* out, PARAM_BUF* buffer) {
  return readList<ONLINE_USER_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_ONLINE_USER_LIST,
                                     ONLINE_USER_LIST_MAX, "OnlineUser", get_online_user_from_xmlnode);
}

// Writes the records of the descriptor as one OnlineUserList. The data must be whole records and
// no more than ONLINE_USER_WRITE_MAX of them; a length of 0 with non-null data gives an empty list
// element. The tree is linked to the parent last, so a failure on a later user leaves the parent
// unchanged.
int cgi_online_user_list_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc) {
  if (parent == nullptr || desc.data == nullptr || desc.length % sizeof(ONLINE_USER_PARAM) != 0 ||
      desc.length / sizeof(ONLINE_USER_PARAM) > ONLINE_USER_WRITE_MAX)
    return -1;
  auto root = body_new_root("OnlineUserList");
  const size_t count = desc.length / sizeof(ONLINE_USER_PARAM);
  for (size_t i = 0; i < count; ++i) {
    ONLINE_USER_PARAM u;
    std::memcpy(&u, desc.data + i * sizeof u, sizeof u);
    TiXmlElement e("OnlineUser");
    // The results are combined with OR, so a failure in one field stays visible in rc until the
    // single check at the end of the record.
    int rc = add_int_to_xmlnode(&e, "userId", u.userId, 0, 0);
    rc |= add_int_to_xmlnode(&e, "sessionId", u.sessionId, 0, 0);
    rc |= body_write_fixed_text(&e, "userName", u.userName, sizeof u.userName);
    rc |= body_write_fixed_text(&e, "password", u.password, sizeof u.password);
    rc |= add_uint_to_xmlnode(&e, "userLevel", u.userLevel, 0, 0);
    rc |= body_write_fixed_text(&e, "ipAddress", u.ipAddress, sizeof u.ipAddress);
    rc |= body_write_fixed_text(&e, "macAddress", u.macAddress, sizeof u.macAddress);
    rc |= add_uint_to_xmlnode(&e, "enableOutoffLine", u.enableOutoffLine, 1, flag);
    rc |= add_int_to_xmlnode(&e, "isOnline", u.isOnline, 1, flag);
    // InsertEndChild stores a copy of e, which is why a local element can be used here.
    if (rc != 0 || root->InsertEndChild(e) == nullptr) return -1;
  }
  return body_link_root(parent, std::move(root));
}
