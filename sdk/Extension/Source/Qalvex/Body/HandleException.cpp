/*
 * Reads and writes the three alarm-handling children that settings elements share. Each value
 * travels as text: the action bits through the alarm action helpers, and the channel and output
 * arrays through the integer list helpers. Both directions stop at the first failure, which can
 * leave the record or the element partly filled, so the caller should drop it after -1.
 */
#include "Body/HandleException.h"

#include "Body/IntListText.h"
#include "Body/KeywordTables.h"
#include "Body/XmlChild.h"

int get_handle_exception_from_xmlnode(HANDLE_EXCEPTION_PARAM* rec, const TiXmlElement* element,
                                      const char* expectedName) {
  if (rec == nullptr || element == nullptr) return -1;
  if (!qx_element_named(element, expectedName)) return -1;
  // None of the children is required, and an element without them succeeds and changes nothing.
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* name = c->Value();
    if (qx_name_is_prefix(name, "handleType")) {
      char text[64];
      if (get_string_from_xmlnode(text, sizeof text, c, nullptr) != 0) return -1;
      if (text_to_alarm_action(&rec->handleType, text) != 0) return -1;
    } else if (qx_name_is_prefix(name, "chnHandleType")) {
      char text[1023];
      if (get_string_from_xmlnode(text, sizeof text, c, nullptr) != 0) return -1;
      // Only a negative result is a failure here, unlike int_list_to_text in the writer, which
      // must return 0.
      if (text_to_int_list(text, rec->chnHandleType, QX_HANDLE_CHANNELS, 0) < 0) return -1;
    } else if (qx_name_is_prefix(name, "relAlarmOut")) {
      char text[1023];
      if (get_string_from_xmlnode(text, sizeof text, c, nullptr) != 0) return -1;
      if (text_to_int_list(text, rec->relAlarmOut, QX_HANDLE_ALARM_OUTS, 0) < 0) return -1;
    }
  }
  return 0;
}

int cgi_handle_exception_s2x(TiXmlElement* element, const HANDLE_EXCEPTION_PARAM& rec) {
  if (element == nullptr) return -1;
  char actions[64];
  char list[1023];
  // The text is built before the child is added, so an action value that has no text adds no
  // child.
  if (alarm_action_to_text(rec.handleType, actions, sizeof actions) != 0) return -1;
  if (add_text_to_xmlnode(element, "handleType", actions, 0, 0) != 0) return -1;
  if (int_list_to_text(list, sizeof list, rec.chnHandleType, QX_HANDLE_CHANNELS, 0) != 0) return -1;
  if (add_text_to_xmlnode(element, "chnHandleType", list, 0, 0) != 0) return -1;
  if (int_list_to_text(list, sizeof list, rec.relAlarmOut, QX_HANDLE_ALARM_OUTS, 0) != 0) return -1;
  return add_text_to_xmlnode(element, "relAlarmOut", list, 0, 0);
}
