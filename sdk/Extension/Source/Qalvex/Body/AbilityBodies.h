// Codecs of the ability and user elements: which items of each functional
// module the logged-in user may read or change, which modules exist, and the
// device's user lists.
//
// Readers have the shape of every codec (see ParamList.h); writers append the
// element with version="1.1" as the parent's last child. 0 or -1.
#pragma once

#include <tinyxml.h>

#include "Body/AbilityParams.h"
#include "Body/ParamList.h"

int cgi_ability_info_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                         PARAM_BUF* buffer);
// Writes the modules whose header flag is 1.
int cgi_ability_info_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);

int cgi_ability_support_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                            PARAM_DESC* out, PARAM_BUF* buffer);
int cgi_ability_support_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);

// At most 20 users are read; later ones are ignored.
int cgi_user_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                      PARAM_BUF* buffer);
int cgi_online_user_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                             PARAM_DESC* out, PARAM_BUF* buffer);
// flag 1 leaves out enableOutoffLine and isOnline.
int cgi_online_user_list_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc);

// Child functions.
int get_ability_modules_from_xmlnode(ABILITY_INFO_PARAM* record, const TiXmlElement* element);
int get_sub_module_from_xmlnode(ABILITY_INFO_PARAM* record, int module, const TiXmlElement* element);
int get_ability_support_from_xmlnode(ABILITY_SUPPORT_PARAM* record, const TiXmlElement* element);

// Sets the items of one module's (or one channel's) item array from an
// abilityValue text: "<item>_ro" 1, "<item>_rw" 2, "<item>_del" 0, tested in
// that order so the last found wins. An item is found only where its name
// starts a word: "autoReboot_rw" grants autoReboot, not reboot.
void ability_apply_items(uint32_t* items, const char* const* names, int count, const char* text);

// Appends "<item>_ro" (value 1) or "<item>_rw" (value 2), after ", " unless
// firstItem; other values append nothing. Returns 1 when appended, 0 when not,
// -1 when the text (capacity bytes, at most 510 characters) would overflow.
int add_ability_item_to_text(char* text, int capacity, const char* item, uint32_t value, int firstItem);

// list: the defaults' user list (n x 80 bytes) or null.
int get_user_from_xmlnode(const PARAM_DESC* list, USER_PARAM* record, const TiXmlElement* element,
                          const char* expectedName);
// list: the defaults' online user list (n x 220 bytes) or null.
int get_online_user_from_xmlnode(const PARAM_DESC* list, ONLINE_USER_PARAM* record, const TiXmlElement* element,
                                 const char* expectedName);
