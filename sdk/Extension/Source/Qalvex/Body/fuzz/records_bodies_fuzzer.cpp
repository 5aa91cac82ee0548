// Feeds arbitrary bytes, parsed as XML, to the device information, system,
// storage, ability and user codecs and to the child parsers they share; each
// record a reader accepts goes back through its writer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Body/AbilityBodies.h"
#include "Body/SystemBodies.h"
#include "Body/XmlChild.h"
#include "log/QxLog.h"

namespace {

using s2x_fn = int (*)(TiXmlNode*, int, PARAM_DESC);

struct Codec {
  cgi_x2s_fn reader;
  s2x_fn writer;
};

const Codec kCodecs[] = {
    {cgi_device_info_x2s, cgi_device_info_s2x},
    {cgi_version_info_x2s, cgi_version_info_s2x},
    {cgi_system_general_x2s, cgi_system_general_s2x},
    {cgi_norm_x2s, cgi_norm_s2x},
    {cgi_dst_x2s, cgi_dst_s2x},
    {cgi_auto_reboot_x2s, cgi_auto_reboot_s2x},
    {cgi_restore_x2s, cgi_restore_s2x},
    {cgi_performance_info_x2s, cgi_performance_info_s2x},
    {cgi_password_on_boot_x2s, cgi_password_on_boot_s2x},
    {cgi_format_disk_x2s, nullptr},
    {cgi_hdd_info_list_x2s, nullptr},
    {cgi_hdd_init_list_x2s, nullptr},
    {cgi_ability_info_x2s, cgi_ability_info_s2x},
    {cgi_ability_support_x2s, cgi_ability_support_s2x},
    {cgi_user_list_x2s, nullptr},
    {cgi_online_user_list_x2s, cgi_online_user_list_s2x},
};

void runCodecs(const TiXmlElement* e, std::vector<uint8_t>& storage) {
  for (const Codec& c : kCodecs) {
    PARAM_BUF buf{storage.size(), 0, storage.data()};
    PARAM_DESC out{};
    if (c.reader(nullptr, 0, e, &out, &buf) != 0 || c.writer == nullptr) continue;
    TiXmlElement parent("body");
    c.writer(&parent, 0, out);
    c.writer(&parent, 1, out);
  }
  STREAM_INFO stream{};
  get_stream_info_from_xmlnode(&stream, e, nullptr);
  auto table = std::make_unique<RESOLUTION_TABLE_PARAM>();
  get_output_resolution_from_xmlnode(table.get(), e, nullptr);
  get_resolution_list_from_xmlnode(table.get(), e, nullptr);
  RANGE_PARAM range{};
  get_range_from_xmlnode(&range, e, nullptr);
  DWELL_TABLE_PARAM dwell{};
  get_dwell_from_xmlnode(&dwell, e, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (qx::setLogSink([](const std::string&) {}), true);
  (void)quiet;
  TiXmlDocument doc;
  const TiXmlElement* root = qx_xml_parse(doc, reinterpret_cast<const char*>(data), size);
  if (root == nullptr) return 0;
  // Room for the largest record and a list, but small enough that full
  // buffers are reached too.
  std::vector<uint8_t> storage(8 + 6432 + (size % 2 ? 0 : 4096));
  runCodecs(root, storage);
  for (const TiXmlElement* c = root->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
    runCodecs(c, storage);
  return 0;
}
