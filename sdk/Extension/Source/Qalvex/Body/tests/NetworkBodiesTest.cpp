// The network and network service elements: first-child and walking readers
// at their range edges, keyword words and their case rules, the access-point
// list bounds, the FTP upload schedule reader, the schedule writer's golden
// text and its round trip, and the writers without a caller.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Body/NetworkBodies.h"
#include "Body/NetworkServiceBodies.h"
#include "Body/XmlChild.h"
#include "Body/tests/BodyTestUtil.h"

namespace {

using bodytest::convertBody;

// One element through the registry: its record, or nothing when the body fails.
template <typename T>
bool readElement(const std::string& element, T* out, uint32_t type) {
  const auto c = convertBody("<body>" + element + "</body>");
  // An element without a registry row gives rc 0 and a refused one -1, so both end here, as does a
  // record of another type or size. The target is left untouched in those cases.
  if (c.rc != 1 || c.params[0].type != type || c.params[0].bytes.size() != sizeof(T)) return false;
  std::memcpy(static_cast<void*>(out), c.params[0].bytes.data(), sizeof(T));
  return true;
}

// Tells just whether the element gives a parameter. An unknown element name counts as not accepted
// too, so a misspelt element in a negative case would pass without testing its value.
bool accepted(const std::string& element) { return convertBody("<body>" + element + "</body>").rc == 1; }

// Prints without indent and line breaks, so that the expected texts can be written as one string
// and the result can be cut by character position and read again.
std::string printed(const TiXmlElement& body) {
  TiXmlPrinter p;
  p.SetIndent("");
  p.SetLineBreak("");
  body.Accept(&p);
  return p.CStr();
}

// These elements hold a single value, and the reader looks at the first child alone. Dhcp with
// another child before enable is refused, while Upnp with an unknown child after enable is
// accepted. Ports run from 1 to 65535, and a uid may have 127 characters but not 128.
TEST(NetworkBodies, FirstChildReadersReadOnlyTheFirstChild) {
  struct Case {
    std::string element;
    bool ok;
  } cases[] = {
      {"<ServerPort><serverPort>0</serverPort></ServerPort>", false},
      {"<ServerPort><serverPort>1</serverPort></ServerPort>", true},
      {"<ServerPort><serverPort>65535</serverPort></ServerPort>", true},
      {"<ServerPort><serverPort>65536</serverPort></ServerPort>", false},
      {"<HttpPort><httpPort>65536</httpPort></HttpPort>", false},
      {"<RtspPort><rtspPort>554</rtspPort></RtspPort>", true},
      {"<OnvifPort><onvifPort>0</onvifPort></OnvifPort>", false},
      {"<Dhcp><enable>1</enable></Dhcp>", true},
      {"<Dhcp><enable>2</enable></Dhcp>", false},
      {"<Dhcp><other>1</other><enable>1</enable></Dhcp>", false},
      {"<Dhcp/>", false},
      {"<Upnp><enable>0</enable><junk>x</junk></Upnp>", true},
      {"<LinkType><type>lan</type></LinkType>", true},
      {"<LinkType><type>PPPoE</type></LinkType>", true},
      {"<LinkType><type>WIFI</type></LinkType>", false},
      {"<Uid><uid>" + std::string(127, 'U') + "</uid></Uid>", true},
      {"<Uid><uid>" + std::string(128, 'U') + "</uid></Uid>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(accepted(c.element), c.ok) << c.element;

  LINK_TYPE_PARAM link{};
  // The words match in any case, since lower-case "lan" is accepted here and the type comes out as
  // 0.
  ASSERT_TRUE(readElement("<LinkType><type>lan</type></LinkType>", &link, PARAM_TYPE_LINK_TYPE));
  EXPECT_EQ(link.type, 0u);
  ASSERT_TRUE(readElement("<LinkType><type>cdma</type></LinkType>", &link, PARAM_TYPE_LINK_TYPE));
  EXPECT_EQ(link.type, 2u);
  NET_PORT_PARAM port{};
  ASSERT_TRUE(readElement("<ServerPort><serverPort>65535</serverPort></ServerPort>", &port, PARAM_TYPE_SERVER_PORT));
  EXPECT_EQ(port.port, 65535);
  // HttpsPort and PTOP have readers but no registry rows.
  EXPECT_EQ(convertBody("<body><HttpsPort><httpsPort>443</httpsPort></HttpsPort></body>").rc, 0);
  bodytest::Buffer b;
  PARAM_DESC d{};
  TiXmlDocument doc;
  // The element belongs to doc, which must therefore outlive each use of e.
  const TiXmlElement* e = bodytest::root(doc, "<HttpsPort><httpsPort>443</httpsPort></HttpsPort>");
  // Calls the reader directly, as the registry has no way to it. The record is then reached
  // through d, so b has to stay alive as well.
  ASSERT_EQ(cgi_https_port_x2s(nullptr, 0, e, &d, &b.buf), 0);
  EXPECT_EQ(bodytest::recordOf<NET_PORT_PARAM>(d).port, 443);
}

// In contrast to the first-child readers, these go through all children: order does not matter,
// unknown names are skipped, and a repeated name overwrites the earlier value. Each value is still
// checked, and a bad one refuses the whole element.
TEST(NetworkBodies, WalkingReadersIgnoreOrderAndCheckEachValue) {
  IP_PARAM ip{};
  ASSERT_TRUE(readElement("<Ip><mask>255.255.0.0</mask><ip>10.0.0.2</ip><mac>00:11:22:33:44:55</mac>"
                          "<gateway>10.0.0.1</gateway><extra>x</extra></Ip>",
                          &ip, PARAM_TYPE_IP));
  EXPECT_STREQ(ip.ip, "10.0.0.2");
  EXPECT_STREQ(ip.mask, "255.255.0.0");
  EXPECT_STREQ(ip.mac, "00:11:22:33:44:55");
  EXPECT_STREQ(ip.gateway, "10.0.0.1");
  // A MAC address must have exactly 17 characters; these have 16, 18 and none. An empty one is
  // refused as well, although a missing mac child is fine.
  for (const char* mac : {"00:11:22:33:44:5", "00:11:22:33:44:556", ""})
    EXPECT_FALSE(accepted(std::string("<Ip><mac>") + mac + "</mac></Ip>")) << mac;
  EXPECT_FALSE(accepted("<Ip><ip>1234.123.123.123</ip></Ip>"));  // 16 characters
  // A later child of the same name wins.
  ASSERT_TRUE(readElement("<Dns><dns1>1.1.1.1</dns1><dns1>9.9.9.9</dns1></Dns>", &ip, PARAM_TYPE_IP) == false);
  DNS_PARAM dns{};
  ASSERT_TRUE(readElement("<Dns><dns1>1.1.1.1</dns1><dns1>9.9.9.9</dns1></Dns>", &dns, PARAM_TYPE_DNS));
  EXPECT_STREQ(dns.dns1, "9.9.9.9");

  PPPOE_PARAM pppoe{};
  ASSERT_TRUE(readElement("<Pppoe><userName>dial</userName><password>p</password></Pppoe>", &pppoe,
                          PARAM_TYPE_PPPOE));
  // These texts carry their capacity and their current length next to the characters. The length
  // leaves out the NUL, so "p" gives 1.
  EXPECT_EQ(pppoe.password.capacity, 256u);
  EXPECT_EQ(pppoe.password.length, 1u);
  // make_unique value-initialises the record, so it starts as zeros like the records on the stack.
  auto net3g = std::make_unique<NET3G_PARAM>();
  ASSERT_TRUE(readElement("<Net3g><autoApn>1</autoApn><apn>internet</apn><phone>*99#</phone></Net3g>", net3g.get(),
                          PARAM_TYPE_NET3G));
  EXPECT_EQ(net3g->autoApn, 1u);
  EXPECT_STREQ(net3g->apn.text, "internet");
  EXPECT_FALSE(accepted("<Net3g><password>" + std::string(256, 'p') + "</password></Net3g>"));

  std::string list = "<IpFilter><type>White</type><whiteList>";
  // The list is left open so that both uses below can close it. The other element after each
  // address is skipped and takes none of the 64 slots; otherwise the last address would not land
  // in slot 63.
  for (int i = 0; i < 64; ++i) list += "<ip>10.0.0." + std::to_string(i) + "</ip><other/>";
  auto filter = std::make_unique<IP_FILTER_PARAM>();
  ASSERT_TRUE(readElement(list + "</whiteList></IpFilter>", filter.get(), PARAM_TYPE_IP_FILTER));
  EXPECT_EQ(filter->type, 1u);
  EXPECT_STREQ(filter->whiteList[63], "10.0.0.63");
  // A 65th address refuses the element. The access point list further down behaves differently and
  // just stops at its limit.
  EXPECT_FALSE(accepted(list + "<ip>10.0.1.0</ip></whiteList></IpFilter>"));
  EXPECT_FALSE(accepted("<IpFilter><type>grey</type></IpFilter>"));
}

TEST(NetworkBodies, WritersOfTheAttachmentElements) {
  TiXmlElement body("body");
  IP_PARAM ip{};
  std::strcpy(ip.ip, "10.0.0.2");
  std::strcpy(ip.mac, "00:11:22:33:44:55");
  ASSERT_EQ(cgi_ip_s2x(&body, 0, PARAM_DESC{PARAM_TYPE_IP, sizeof ip, reinterpret_cast<uint8_t*>(&ip)}), 0);
  // 7 is not a type that the reader gives for its words; the writer accepts it and puts out LAN.
  LINK_TYPE_PARAM link{7};
  ASSERT_EQ(cgi_link_type_s2x(&body, 0, PARAM_DESC{PARAM_TYPE_LINK_TYPE, 4, reinterpret_cast<uint8_t*>(&link)}), 0);
  NET_PORT_PARAM port{8080};
  ASSERT_EQ(cgi_http_port_s2x(&body, 0, PARAM_DESC{PARAM_TYPE_HTTP_PORT, 4, reinterpret_cast<uint8_t*>(&port)}), 0);
  // One byte less than the record needs. The writer must refuse before it links anything, and the
  // text below proves it: it holds a single HttpPort.
  EXPECT_EQ(cgi_http_port_s2x(&body, 0, PARAM_DESC{PARAM_TYPE_HTTP_PORT, 3, reinterpret_cast<uint8_t*>(&port)}), -1);
  // The mask and gateway were left empty and still appear as empty elements, so a reader sees the
  // same four children whatever the record holds.
  EXPECT_EQ(printed(body),
            "<body><Ip version=\"1.1\"><ip>10.0.0.2</ip><mask></mask><mac>00:11:22:33:44:55</mac><gateway></gateway>"
            "</Ip><LinkType version=\"1.1\"><type>LAN</type></LinkType><HttpPort version=\"1.1\"><httpPort>8080"
            "</httpPort></HttpPort></body>");
}

TEST(NetworkServiceBodies, MailWordsAndTheirCaseRules) {
  // The opening part of an Email element without its end tag; each use adds its own children and
  // closes it.
  const std::string head = "<Email><smtpServer>smtp.example</smtpServer><userName>me</userName><smtpPort>25</smtpPort>";
  EMAIL_PARAM m{};
  // Two case rules meet in one element: "Picture" is matched in spite of its capital, but textType
  // is not.
  ASSERT_TRUE(readElement(head + "<attachmentType>Picture</attachmentType><textType>WithText</textType></Email>", &m,
                          PARAM_TYPE_EMAIL));
  EXPECT_EQ(m.attachment, 1u);
  EXPECT_EQ(m.textType, 0u);  // compared exactly: the capital W is no match
  // "video" alone would give 2, as the writer test at the end shows. The attachment child that
  // follows stores its number in the same field and replaces it.
  ASSERT_TRUE(readElement(head + "<attachmentType>video</attachmentType><attachment>0</attachment>"
                                 "<textType>withoutText</textType></Email>",
                          &m, PARAM_TYPE_EMAIL));
  EXPECT_EQ(m.attachment, 0u);  // the later child wins
  EXPECT_EQ(m.textType, 2u);
  ASSERT_TRUE(readElement(head + "<attachment>1</attachment><attachmentType>audio</attachmentType></Email>", &m,
                          PARAM_TYPE_EMAIL));
  EXPECT_EQ(m.attachment, 1u);  // an unknown word leaves it
  EXPECT_FALSE(accepted("<Email><smtpPort>0</smtpPort></Email>"));
  EXPECT_FALSE(accepted("<Email><password>" + std::string(32, 'p') + "</password></Email>"));
  EXPECT_TRUE(accepted("<Email><password>" + std::string(31, 'p') + "</password></Email>"));

  DDNS_PARAM ddns{};
  ASSERT_TRUE(readElement("<Ddns><enable>1</enable><ddnsType>3322</ddnsType><password>pw</password></Ddns>", &ddns,
                          PARAM_TYPE_DDNS));
  // "3322" is a keyword here and not a number: it stands for code 3. Unlike the mail words, an
  // unknown ddnsType is refused.
  EXPECT_EQ(ddns.ddnsType, 3);
  EXPECT_FALSE(accepted("<Ddns><ddnsType>other</ddnsType></Ddns>"));
  NTP_PARAM ntp{};
  // Port 0 is accepted here, though the mail port refuses it, and the interval may be negative.
  ASSERT_TRUE(readElement("<Ntp><enable>1</enable><server>t.example</server><synchronizeInterval>-5"
                          "</synchronizeInterval><port>0</port></Ntp>",
                          &ntp, PARAM_TYPE_NTP));
  EXPECT_EQ(ntp.synchronizeInterval, -5);
  EXPECT_FALSE(accepted("<Ntp><port>65536</port></Ntp>"));
  FTP_PARAM ftp{};
  // The element name is spelled "nonymous", and it fills the anonymous field. The writer uses the
  // same spelling, so both sides have to change together.
  ASSERT_TRUE(readElement("<Ftp><server>f</server><port>21</port><nonymous>1</nonymous><supportTest>1</supportTest>"
                          "</Ftp>",
                          &ftp, PARAM_TYPE_FTP));
  EXPECT_EQ(ftp.anonymous, 1u);
  EXPECT_EQ(ftp.supportTest, 1u);
}

TEST(NetworkServiceBodies, WifiWordsChannelAndAccessPointBounds) {
  auto w = std::make_unique<WIFI_PARAM>();
  ASSERT_TRUE(readElement("<Wifi><mode>AP</mode><authMode>WPA2PSK</authMode><encryptType>tkip</encryptType>"
                          "<ssid>net</ssid><key>k</key><channel>13</channel></Wifi>",
                          w.get(), PARAM_TYPE_WIFI));
  EXPECT_EQ(w->mode, 1u);
  EXPECT_EQ(w->authMode, 3u);
  EXPECT_EQ(w->encryptType, 2u);
  EXPECT_EQ(w->channel, 13);
  // Together with the 13 accepted above, this sets the channel range at 1 to 13.
  EXPECT_FALSE(accepted("<Wifi><channel>14</channel></Wifi>"));
  EXPECT_FALSE(accepted("<Wifi><channel>0</channel></Wifi>"));
  // The record is reused, but readElement() replaces it as a whole, so the 0 comes from the
  // unknown word and not from an old value.
  ASSERT_TRUE(readElement("<Wifi><mode>mesh</mode></Wifi>", w.get(), PARAM_TYPE_WIFI));
  EXPECT_EQ(w->mode, 0u);

  std::string list = "<udidList><udid><signal>9</signal></udid>";  // no name: not counted
  for (int i = 0; i < 130; ++i)
    list += "<udid><name>ap" + std::to_string(i) + "</name><signal>" + std::to_string(i) + "</signal></udid>";
  list += "<udid><name>late</name><signal>bad</signal></udid></udidList>";  // past 128: never read
  auto scan = std::make_unique<SCAN_AP_PARAM>();
  ASSERT_TRUE(readElement("<ScanAp>" + list + "</ScanAp>", scan.get(), PARAM_TYPE_SCAN_AP));
  // 130 named entries are offered and the first 128 are kept, ap0 to ap127. The bad signal of the
  // last entry would refuse the element if it were read, so the success shows that reading stops
  // at the limit.
  EXPECT_EQ(scan->list.count, 128);
  EXPECT_STREQ(scan->list.entries[0].name.text, "ap0");
  EXPECT_STREQ(scan->list.entries[127].name.text, "ap127");
  EXPECT_EQ(scan->list.entries[127].signal, 127);
  // Within the limit a bad signal does refuse the whole element.
  EXPECT_FALSE(accepted("<ScanAp><udidList><udid><name>a</name><signal>x</signal></udid></udidList></ScanAp>"));
  // A later list replaces the earlier one.
  ASSERT_TRUE(readElement("<ScanAp>" + list + "<udidList><udid><name>only</name></udid></udidList></ScanAp>",
                          scan.get(), PARAM_TYPE_SCAN_AP));
  // The second list has one entry, and the slots that the first list had filled are cleared, not
  // just hidden by the lower count.
  EXPECT_EQ(scan->list.count, 1);
  EXPECT_EQ(scan->list.entries[1].name.text[0], '\0');

  WIFI_SIGNAL_PARAM s{};
  ASSERT_TRUE(readElement("<WifiSignal><signal>3</signal><signal>-60</signal></WifiSignal>", &s,
                          PARAM_TYPE_WIFI_SIGNAL));
  EXPECT_EQ(s.signal, -60);
}

// Builds one Schedule element. The upload tests use it both as input for the reader and as
// expected text of the writer, so its child order has to match what the writer puts out.
std::string schedule(const std::string& alarmType, const std::string& blocks) {
  return "<Schedule><alarmType>" + alarmType + "</alarmType><timeBlockList>" + blocks + "</timeBlockList></Schedule>";
}
// Builds one time block. The end hour is included, so begin and end may be equal and then cover a
// single hour.
std::string block(const char* day, int begin, int end, int enable = 1) {
  return "<timeBlock><enable>" + std::to_string(enable) + "</enable><weekDay>" + day + "</weekDay><beginHour>" +
         std::to_string(begin) + "</beginHour><endHour>" + std::to_string(end) + "</endHour></timeBlock>";
}

// The table is indexed by weekday, from Sunday as 0, and by hour, and holds a combination of alarm
// bits. An hour that no schedule covers reads as 32768, the same value that "none" gives.
// Schedules are applied in order of the text and later ones overwrite earlier ones.
TEST(NetworkServiceBodies, UploadScheduleReader) {
  FTP_TASK_PARAM t{};
  ASSERT_TRUE(readElement("<FtpTask><channelId>3</channelId><enable>1</enable><ScheduleList>" +
                              schedule("IO,MD", block("Monday", 8, 9)) + schedule("Normal,MD", block("Tuesday", 0, 0)) +
                              schedule("MD,none", block("Monday", 9, 9)) +
                              schedule("MD", block("Friday", 1, 5, 0)) + "</ScheduleList></FtpTask>",
                          &t, PARAM_TYPE_FTP_TASK));
  EXPECT_EQ(t.channelId, 3u);
  // "IO,MD" combines two bits to 5 for the hours 8 and 9. The third schedule then covers hour 9
  // alone, where "none" outweighs MD.
  EXPECT_EQ(t.table[1][8], 5);
  EXPECT_EQ(t.table[1][9], 32768);  // the later schedule wins
  // "Normal" outweighs the MD next to it, so the hour holds 0 and not 1.
  EXPECT_EQ(t.table[2][0], 0);
  EXPECT_EQ(t.table[5][3], 32768);  // enable 0 changes nothing
  EXPECT_EQ(t.table[0][0], 32768);
  // An end hour before the begin hour is refused; a block cannot run over midnight.
  EXPECT_FALSE(accepted("<FtpTask><ScheduleList>" + schedule("MD", block("Monday", 5, 4)) + "</ScheduleList></FtpTask>"));
  EXPECT_FALSE(accepted("<FtpTask><channelId>64</channelId></FtpTask>"));
  // ScheduleList accepts no other child than Schedule, in contrast to the readers above that skip
  // unknown names.
  EXPECT_FALSE(accepted("<FtpTask><ScheduleList><Other/></ScheduleList></FtpTask>"));
  // A Schedule without a time block list is refused too.
  EXPECT_FALSE(accepted("<FtpTask><ScheduleList><Schedule><alarmType>MD</alarmType></Schedule></ScheduleList>"
                        "</FtpTask>"));
}

// The writer groups equal hours: each type becomes one Schedule, and each unbroken run of hours on
// a day becomes one block in it. The expected text is built with the same helpers as the reader's
// input, and the text is then read back into a table.
TEST(NetworkServiceBodies, UploadScheduleWriterGoldenTextAndRoundTrip) {
  FTP_TASK_PARAM t{};
  t.channelId = 2;
  t.enable = 1;
  for (auto& day : t.table)
    for (int& h : day) h = 32768;
  // The hours 0 to 3 and 22 to 23 of Monday form two runs, so two blocks are expected for that
  // day.
  for (int h : {0, 1, 2, 3, 22, 23}) t.table[1][h] = 1;
  t.table[3][5] = 8;      // masked to 0: "Normal"
  t.table[3][6] = 32769;  // masked to 32769: no type, not written
  TiXmlElement body("body");
  ASSERT_EQ(cgi_ftp_task_s2x(&body, 0, PARAM_DESC{PARAM_TYPE_FTP_TASK, sizeof t, reinterpret_cast<uint8_t*>(&t)}), 0);
  const std::string text = printed(body);
  std::string none;
  // Builds the expected "none" blocks. Monday lacks its six MD hours, which leaves 4 to 21.
  // Wednesday is split by hour 5, which is "Normal", and by hour 6, which belongs to no schedule,
  // which leaves 0 to 4 and 7 to 23.
  for (const char* day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}) {
    if (std::string(day) == "Monday") {
      none += block(day, 4, 21);
    } else if (std::string(day) == "Wednesday") {
      none += block(day, 0, 4) + block(day, 7, 23);
    } else {
      none += block(day, 0, 23);
    }
  }
  // The schedules come in the order MD, Normal, none, and the days within a schedule run from
  // Sunday to Saturday.
  EXPECT_EQ(text, "<body><FtpTask version=\"1.1\"><channelId>2</channelId><enable>1</enable><ScheduleList>" +
                      schedule("MD", block("Monday", 0, 3) + block("Monday", 22, 23)) +
                      schedule("Normal", block("Wednesday", 5, 5)) + schedule("none", none) +
                      "</ScheduleList></FtpTask></body>");

  // Read back: the masked table, hour 32769 left as nothing written (no upload).
  FTP_TASK_PARAM back{};
  // Strips the 6 characters of the opening body tag and the 7 of the closing one, 13 in total,
  // because readElement() adds its own body.
  ASSERT_TRUE(readElement(text.substr(6, text.size() - 13), &back, PARAM_TYPE_FTP_TASK));
  // Changes the original to what the text can carry: 8 was written as "Normal" and returns as 0,
  // and the unwritten hour returns as the reader's default.
  t.table[3][5] = 0;
  t.table[3][6] = 32768;
  EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);

  TiXmlElement empty("body");
  FTP_TASK_PARAM zero{};
  for (auto& day : zero.table)
    for (int& h : day) h = 32769;
  // No hour has a type that can be written, yet the empty ScheduleList element still goes out. The
  // second argument is 1 here, and the text has no enable child.
  ASSERT_EQ(cgi_ftp_task_s2x(&empty, 1, PARAM_DESC{PARAM_TYPE_FTP_TASK, sizeof zero, reinterpret_cast<uint8_t*>(&zero)}),
            0);
  EXPECT_EQ(printed(empty), "<body><FtpTask version=\"1.1\"><channelId>0</channelId><ScheduleList /></FtpTask></body>");
  // The record has 680 bytes: two 4-byte fields and 7 * 24 hours of 4 bytes. One byte less is
  // refused.
  EXPECT_EQ(cgi_ftp_task_s2x(&empty, 0, PARAM_DESC{PARAM_TYPE_FTP_TASK, 679, reinterpret_cast<uint8_t*>(&zero)}), -1);
}

TEST(NetworkServiceBodies, WritersWithoutCallerRoundTrip) {
  TiXmlElement body("body");
  EMAIL_PARAM m{};
  std::strcpy(m.smtpServer.text, "smtp.example");
  m.smtpPort = 25;
  m.attachment = 2;
  m.textType = 1;
  ASSERT_EQ(cgi_email_s2x(&body, 0, PARAM_DESC{PARAM_TYPE_EMAIL, sizeof m, reinterpret_cast<uint8_t*>(&m)}), 0);
  const std::string text = printed(body);
  // The attachment goes out as a word in attachmentType and not a second time as a number, which
  // the reader would store in the same field.
  EXPECT_EQ(text.find("<attachment>"), std::string::npos);
  EXPECT_NE(text.find("<attachmentType>video</attachmentType><textType>withText</textType>"), std::string::npos);
  EMAIL_PARAM back{};
  ASSERT_TRUE(readElement(text.substr(6, text.size() - 13), &back, PARAM_TYPE_EMAIL));
  EXPECT_EQ(back.attachment, 2u);
  EXPECT_EQ(back.textType, 1u);
  EXPECT_STREQ(back.smtpServer.text, "smtp.example");

  DDNS_PARAM d{};
  d.ddnsType = 4;
  // The highest code seen for a ddnsType is 3; 4 has no word, so the writer refuses it instead of
  // picking a fallback as the link type writer does.
  EXPECT_EQ(cgi_ddns_s2x(&body, 0, PARAM_DESC{PARAM_TYPE_DDNS, sizeof d, reinterpret_cast<uint8_t*>(&d)}), -1);
  d.ddnsType = 1;
  TiXmlElement ddnsBody("body");
  ASSERT_EQ(cgi_ddns_s2x(&ddnsBody, 1, PARAM_DESC{PARAM_TYPE_DDNS, sizeof d, reinterpret_cast<uint8_t*>(&d)}), 0);
  // With 1 as second argument the ddnsType child is left out, even though the code 1 is valid.
  EXPECT_EQ(printed(ddnsBody).find("ddnsType"), std::string::npos);

  FTP_PARAM f{};
  f.port = 21;
  f.supportTest = 1;
  TiXmlElement ftpBody("body");
  ASSERT_EQ(cgi_ftp_s2x(&ftpBody, 1, PARAM_DESC{PARAM_TYPE_FTP, sizeof f, reinterpret_cast<uint8_t*>(&f)}), 0);
  // supportTest was set to 1 but does not appear when the second argument is 1, while the empty
  // texts do.
  EXPECT_EQ(printed(ftpBody), "<body><Ftp version=\"1.1\"><server></server><port>21</port><nonymous>0</nonymous>"
                              "<remoteDir></remoteDir><userName></userName><password></password></Ftp></body>");
}

}  // namespace
