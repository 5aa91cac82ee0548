// Feeds arbitrary bytes to the body splitter, the Extension reader, the
// parameter list splitter and, directly, to every registered codec and the
// unregistered ones, on the root element and on each of its children.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <string>

#include "Body/AlarmBodies.h"
#include "Body/Base64Bits.h"
#include "Body/BodySplitter.h"
#include "Body/ElementRegistry.h"
#include "Body/EncodingBodies.h"
#include "Body/ImageBodies.h"
#include "Body/ExtensionBody.h"
#include "Body/HandleException.h"
#include "Body/IntListText.h"
#include "Body/KeywordTables.h"
#include "Body/NetworkBodies.h"
#include "Body/NetworkServiceBodies.h"
#include "Body/StreamBodies.h"
#include "Body/TimeBlock.h"
#include "Body/XmlChild.h"

namespace {

// Runs one reader on one element, checks what it claims to have written and passes accepted
// records to the matching writer. Codec functions are compared by address to find that writer.
// Storage is shared between runs and not cleared, so bytes of earlier records may still be in it.
void runCodec(cgi_x2s_fn codec, const TiXmlElement* e, std::vector<uint8_t>& storage, uint64_t capacity) {
  PARAM_BUF buf{capacity, 0, storage.data()};
  PARAM_DESC out{};
  if (codec(nullptr, 0, e, &out, &buf) != 0) return;
  // An accepted record must lie within the used part of the buffer, and that part within the
  // capacity offered. The trap aborts the process so that the fuzzer records the input.
  if (buf.used > capacity || out.data + out.length > storage.data() + buf.used) __builtin_trap();
  // What a reader accepted, its writer must handle without harm.
  TiXmlElement parent("body");
  // These writers take a pointer and a length in place of a descriptor. What they append goes to a
  // temporary parent and is dropped on return.
  if (codec == cgi_day_records_x2s) cgi_day_records_s2x(&parent, out.data, out.length);
  if (codec == cgi_rtsp_url_x2s && out.length > 0) cgi_rtsp_url_s2x(&parent, out.data, out.length);
  if (codec == cgi_compression_x2s) cgi_compression_s2x(&parent, 0, out);
  if (codec == cgi_video_input_x2s) cgi_video_input_s2x(&parent, 0, out);
  if (codec == cgi_input_advance_cfg_x2s) cgi_input_advance_cfg_s2x(&parent, 0, out);
  if (codec == cgi_camera_cfg_x2s) cgi_camera_cfg_s2x(&parent, 0, out);
  if (codec == cgi_led_state_x2s) cgi_led_state_s2x(&parent, 0, out);
  // Network writers, each with both flags.
  struct NetworkWriter {
    // A new network codec is covered here once its pair is added to the table; a reader without a
    // pair is still run, but its output is not written back.
    cgi_x2s_fn reader;
    int (*writer)(TiXmlNode*, int, PARAM_DESC);
  };
  static const NetworkWriter kNetwork[] = {
      {cgi_ip_x2s, cgi_ip_s2x},           {cgi_dns_x2s, cgi_dns_s2x},
      {cgi_net3g_x2s, cgi_net3g_s2x},     {cgi_pppoe_x2s, cgi_pppoe_s2x},
      {cgi_dhcp_x2s, cgi_dhcp_s2x},       {cgi_auto_dns_x2s, cgi_auto_dns_s2x},
      {cgi_auto_ip_x2s, cgi_auto_ip_s2x}, {cgi_upnp_x2s, cgi_upnp_s2x},
      {cgi_ptop_x2s, cgi_ptop_s2x},       {cgi_server_port_x2s, cgi_server_port_s2x},
      {cgi_http_port_x2s, cgi_http_port_s2x}, {cgi_https_port_x2s, cgi_https_port_s2x},
      {cgi_rtsp_port_x2s, cgi_rtsp_port_s2x}, {cgi_onvif_port_x2s, cgi_onvif_port_s2x},
      {cgi_link_type_x2s, cgi_link_type_s2x}, {cgi_uid_x2s, cgi_uid_s2x},
      {cgi_ntp_x2s, cgi_ntp_s2x},         {cgi_ddns_x2s, cgi_ddns_s2x},
      {cgi_email_x2s, cgi_email_s2x},     {cgi_ftp_x2s, cgi_ftp_s2x},
      {cgi_ftp_task_x2s, cgi_ftp_task_s2x},
  };
  for (const NetworkWriter& w : kNetwork)
    if (codec == w.reader) {
      w.writer(&parent, 0, out);
      w.writer(&parent, 1, out);
    }
  if (codec == cgi_wifi_x2s || codec == cgi_scan_ap_x2s) {
    int32_t count = 0;
    // The count may sit unaligned, hence memcpy. It leads the scan result at offset 0 but comes
    // after other fields in the Wi-Fi record, at the offset of list.
    std::memcpy(&count, out.data + (codec == cgi_wifi_x2s ? offsetof(WIFI_PARAM, list) : 0), sizeof count);
    if (count < 0 || count > QX_ACCESS_POINTS_MAX) __builtin_trap();
  }
}

// The shared sub-format readers that alarm and schedule bodies are built on.
void runSubFormats(const TiXmlElement* e) {
  // Both list readers use the same table, so the schedule reader starts from whatever the block
  // reader left. The null names let each reader try any element.
  int table[7][24] = {};
  qx_read_time_block_list(table, e, nullptr, TimeBlockFill{1, true, 0x8000});
  qx_read_schedule_list(table, e, nullptr);
  HANDLE_EXCEPTION_PARAM rec{};
  if (get_handle_exception_from_xmlnode(&rec, e, nullptr) == 0) {
    TiXmlElement out("handleException");
    cgi_handle_exception_s2x(&out, rec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > QX_BODY_TEXT_MAX) return 0;
  const char* text = reinterpret_cast<const char*>(data);

  // The first 24 bytes are set aside by starting used at 24, which leaves 40000 bytes for
  // parameters.
  std::vector<uint8_t> storage(40024);
  PARAM_BUF buf{storage.size(), 24, storage.data()};
  PARAM_DESC out[PARAM_DESC_MAX];
  // The input is offered as a buffer that is already full: capacity 0 and used equal to size. The
  // cast is needed only because the struct holds a non-const pointer.
  PARAM_BUF body{0, size, const_cast<uint8_t*>(data)};
  const int n = cgi_body_x2s(nullptr, 0, out, PARAM_DESC_MAX, &buf, body);
  if (n > 0) {
    PARAM_DESC split[PARAM_DESC_MAX];
    // Splitting the list just built must give back the number of parameters the body reader
    // reported; a different count is a defect and traps.
    if (cgi_param_list_split(storage.data() + 24, uint32_t(buf.used - 24), split, PARAM_DESC_MAX) != n)
      __builtin_trap();
  }

  PARAM_DESC split[PARAM_DESC_MAX];
  // The same splitter also gets the raw input, where any result is acceptable and only memory
  // errors matter.
  cgi_param_list_split(data, uint32_t(size), split, PARAM_DESC_MAX);

  EXTENSION_PARAM ext = qx_extension_empty();
  cgi_extension_x2s(text, size, &ext);

  // Texts of single children: lists, actions and bit areas.
  const std::string s(text, size);
  int list[96];
  text_to_int_list(s.c_str(), list, 96, 0);
  uint32_t bits = 0;
  text_to_alarm_action(&bits, s.c_str());
  uint8_t area[6144];
  base64_to_bits(area, int(sizeof area), s.c_str(), int(s.size()));
  // The motion area reader, with a grid size taken from the input.
  uint8_t scope[QX_MD_ROWS][QX_MD_COLUMNS];
  // The first two bytes choose the grid, 1 to 64 by 1 to 96, and the text starts after them. Bytes
  // 64 and 95 give 1 and 96. With exactly two bytes the text is empty.
  if (size >= 2) qx_md_area_from_base64(scope, 1 + data[0] % 64, 1 + data[1] % 96, s.c_str() + 2);

  TiXmlDocument doc;
  const TiXmlElement* root = qx_xml_parse(doc, text, size);
  if (root == nullptr) return 0;
  size_t rows = 0;
  const CGI_PARAM_ENTRY* table = cgi_param_table(&rows);
  // Codecs that the registry does not list are named here by hand; the loop then adds the
  // registered ones and skips rows without a codec.
  std::vector<cgi_x2s_fn> codecs = {cgi_iframe_preview_list_x2s, cgi_iframe_replay_list_x2s, cgi_led_state_x2s,
                                    cgi_https_port_x2s, cgi_ptop_x2s};
  for (size_t i = 0; i < rows; ++i)
    if (table[i].codec) codecs.push_back(table[i].codec);
  // A small capacity now and then, to reach the full-buffer paths.
  const uint64_t capacity = (size & 1) ? storage.size() : size % 600;
  runSubFormats(root);
  for (const TiXmlElement* c = root->FirstChildElement(); c; c = c->NextSiblingElement()) runSubFormats(c);
  // All codecs see the same capacity: 40024 for an odd input size, otherwise the size modulo 600,
  // so 1000 bytes give 400 and 1200 give 0.
  for (cgi_x2s_fn codec : codecs) {
    runCodec(codec, root, storage, capacity);
    for (const TiXmlElement* c = root->FirstChildElement(); c; c = c->NextSiblingElement())
      runCodec(codec, c, storage, capacity);
  }
  return 0;
}
