/*
 * Maps the name of a body element to the codec that turns it into a record. The rows are constant
 * data fixed at compile time, so there is no state to prepare and no order of calls to keep. A
 * conversion checks its arguments, walks the rows from the top, and passes the same defaults,
 * output and buffer on to the codec it finds. The type id takes no part in that search; it is
 * there for callers that read the table themselves.
 */
#include "Body/ElementRegistry.h"

#include <iterator>

#include "Body/AbilityBodies.h"
#include "Body/AlarmBodies.h"
#include "Body/EncodingBodies.h"
#include "Body/EventBodies.h"
#include "Body/ImageBodies.h"
#include "Body/LoginBodies.h"
#include "Body/NetworkBodies.h"
#include "Body/NetworkServiceBodies.h"
#include "Body/PtzBodies.h"
#include "Body/StreamBodies.h"
#include "Body/SupportBody.h"
#include "Body/SystemBodies.h"
#include "Body/XmlChild.h"

namespace {

// Lookup goes by name in this order; two rows share type 1501.
constexpr CGI_PARAM_ENTRY kRegistry[] = {
    {1, cgi_login_user_x2s, 0, "LoginUser"},
    {2, cgi_login_net_x2s, 0, "LoginNet"},
    {3, cgi_ipc_version_list_x2s, 0, "IpcVersionList"},
    {4, cgi_random_password_x2s, 0, "RandomPassword"},
    {5, cgi_encryption_x2s, 0, "Encryption"},
    {101, cgi_handle_exception_x2s, 0, "HandleException"},
    {201, cgi_video_input_x2s, 0, "VideoInput"},
    {202, cgi_input_advance_cfg_x2s, 0, "InputAdvanceCfg"},
    {301, cgi_dst_x2s, 0, "Dst"},
    {401, cgi_preview_x2s, 0, "Preview"},
    {501, cgi_io_output_port_status_list_x2s, 0, "IOOutputPortStatusList"},
    {601, cgi_system_general_x2s, 0, "SystemGeneral"},
    {602, cgi_norm_x2s, 0, "Norm"},
    {701, cgi_version_info_x2s, 0, "VersionInfo"},
    {801, cgi_ip_x2s, 0, "Ip"},
    {802, cgi_server_port_x2s, 0, "ServerPort"},
    {803, cgi_http_port_x2s, 0, "HttpPort"},
    {804, cgi_upnp_x2s, 0, "Upnp"},
    {805, cgi_rtsp_port_x2s, 0, "RtspPort"},
    {806, cgi_onvif_port_x2s, 0, "OnvifPort"},
    {807, cgi_uid_x2s, 0, "Uid"},
    {808, cgi_link_type_x2s, 0, "LinkType"},
    {809, cgi_dhcp_x2s, 0, "Dhcp"},
    {810, cgi_auto_dns_x2s, 0, "AutoDns"},
    {811, cgi_auto_ip_x2s, 0, "AutoIp"},
    {812, cgi_net3g_x2s, 0, "Net3g"},
    {813, cgi_pppoe_x2s, 0, "Pppoe"},
    {814, cgi_dns_x2s, 0, "Dns"},
    {901, cgi_ntp_x2s, 0, "Ntp"},
    {1001, cgi_ddns_x2s, 0, "Ddns"},
    {1101, cgi_record_x2s, 0, "Record"},
    {1201, cgi_record_cfg_x2s, 0, "RecordCfg"},
    {1301, cgi_ability_info_x2s, 0, "AbilityInfo"},
    {1302, cgi_ability_support_x2s, 0, "AbilitySupport"},
    {1303, cgi_user_list_x2s, 0, "UserList"},
    {1401, cgi_file_info_list_x2s, 0, "FileInfoList"},
    {1501, cgi_alarm_event_x2s, 0, "AlarmEvent"},
    {1501, cgi_alarm_event_list_x2s, 0, "AlarmEventList"},
    {1801, cgi_device_info_x2s, 0, "DeviceInfo"},
    {1901, cgi_osd_channel_name_x2s, 0, "OsdChannelName"},
    {1902, cgi_osd_datetime_x2s, 0, "OsdDatetime"},
    {1903, cgi_md_x2s, 0, "MD"},
    {1904, cgi_hide_alarm_x2s, 0, "HideAlarm"},
    {1905, cgi_video_lost_x2s, 0, "VideoLost"},
    {1906, cgi_shelter_x2s, 0, "Shelter"},
    {1907, cgi_camera_cfg_x2s, 0, "CameraCfg"},
    {2001, cgi_ftp_x2s, 0, "Ftp"},
    {2101, cgi_ftp_task_x2s, 0, "FtpTask"},
    {2201, cgi_ip_filter_x2s, 0, "IpFilter"},
    {2301, cgi_manual_rec_x2s, 0, "ManualRec"},
    {2401, cgi_restore_x2s, 0, "Restore"},
    {2501, cgi_config_file_info_x2s, 0, "ConfigFileInfo"},
    {2601, cgi_format_disk_x2s, 0, "FormatDisk"},
    {2801, cgi_stream_info_list_x2s, 0, "StreamInfoList"},
    {2901, cgi_email_x2s, 0, "Email"},
    {3101, cgi_display_output_x2s, 0, "DisplayOutput"},
    {3201, cgi_auto_reboot_x2s, 0, "AutoReboot"},
    {3301, cgi_hdd_info_list_x2s, 0, "HddInfoList"},
    {3401, cgi_hdd_init_list_x2s, 0, "HddInitList"},
    {3601, cgi_performance_info_x2s, 0, "PerformanceInfo"},
    {3701, cgi_online_user_list_x2s, 0, "OnlineUserList"},
    {4001, cgi_password_on_boot_x2s, 0, "PasswordOnBoot"},
    {4101, cgi_wifi_signal_x2s, 0, "WifiSignal"},
    {4201, cgi_wifi_x2s, 0, "Wifi"},
    {4202, cgi_scan_ap_x2s, 0, "ScanAp"},
    {4401, cgi_heart_beat_x2s, 0, "HeartBeat"},
    {4501, cgi_serial_x2s, 0, "Serial"},
    {4601, cgi_ptz_control_x2s, 0, "PtzControl"},
    {4603, cgi_ptz_preset_x2s, 0, "PtzPreset"},
    {4604, cgi_ptz_cruise_x2s, 0, "PtzCruise"},
    {4701, cgi_compression_x2s, 0, "Compression"},
    {4801, cgi_io_input_port_x2s, 0, "IOInputPort"},
    {4802, cgi_ptz_alarm_out_x2s, 0, "PtzAlarmOut"},
    {4901, cgi_io_output_port_x2s, 0, "IOOutputPort"},
    {5101, cgi_snap_x2s, 0, "Snap"},
    {5201, nullptr, 0, "PARAM_DATA_V20"},  // binary data: never converted
    {5401, cgi_replay_seek_x2s, 0, "ReplaySeek"},
    {5501, cgi_rtsp_url_x2s, 0, "RtspUrl"},
    {5604, cgi_rf_alarm_x2s, 0, "RfAlarm"},
    {5701, cgi_day_records_x2s, 0, "DayRecords"},
    {5801, cgi_channel_info_list_x2s, 0, "ChannelInfoList"},
    {6102, cgi_push_rsp_info_x2s, 0, "PushRspInfo"},
    {6201, cgi_support_x2s, 0, "Support"},
};
// Adding or removing a row breaks the build until CGI_PARAM_ROWS is changed with it. The name
// column has its own limit: a literal of more than 31 characters does not fit char[32] with its
// terminator and does not compile.
static_assert(std::size(kRegistry) == CGI_PARAM_ROWS);

}  // namespace

// Always reports success, and conversions work whether or not it has been called.
int cgi_param_table_init() { return 0; }

// Returns the static table itself, so the pointer stays valid for the whole run and must not be
// freed. count may be null when the caller has no use for the number of rows. A caller that walks
// the rows must expect a null codec, as in the row for type 5201.
const CGI_PARAM_ENTRY* cgi_param_table(size_t* count) {
  if (count) *count = std::size(kRegistry);
  return kRegistry;
}

// The arguments are checked before the search, so a bad call gives -1 even for an element that no
// row knows. The result of the codec is returned as it is: when it fails, no later row is tried.
int cgi_param_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                  PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  // Since the name decides, the two rows of type 1501 stay distinct: "AlarmEvent" runs the codec
  // for one event and "AlarmEventList" the one for a list. A row without a codec is passed over,
  // so an element called "PARAM_DATA_V20" runs through to the end of the table.
  for (const CGI_PARAM_ENTRY& row : kRegistry)
    if (row.codec != nullptr && qx_name_equals(element->Value(), row.name))
      return row.codec(defaults, defaultCount, element, out, buffer);
  // Kept apart from -1 so that a caller can tell an element that is not converted from one whose
  // content was refused.
  return -2;
}
