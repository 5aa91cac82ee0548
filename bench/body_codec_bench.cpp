// Cost of turning received bodies into records, next to the bare XML parse of
// the same bytes. The target: codec plus parse at most twice the parse alone.
// Prints the ratio of each pair after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "Body/ParamList.h"
#include "Body/SystemBodies.h"
#include "Body/XmlChild.h"

namespace {

const std::string& deviceInfoBody() {
  static const std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n"
      "<DeviceInfo version=\"1.1\">\n"
      "<firmVersion>V7.1.2.3 build 20260101</firmVersion>\n<IOInputPortNum>4</IOInputPortNum>\n"
      "<IOOutputPortNum>2</IOOutputPortNum>\n<diskNum>1</diskNum>\n<type>nvr</type>\n"
      "<channelNum>16</channelNum>\n<audioNum>1</audioNum>\n<ipChannel>0</ipChannel>\n"
      "<resolution>\n<resolutionName>1080P</resolutionName>\n<width>1920</width>\n<height>1080</height>\n"
      "</resolution>\n<language>English</language>\n<sdCard>0</sdCard>\n<ptzMode>none</ptzMode>\n"
      "<typeInfo>NVR-16CH</typeInfo>\n<softVer>71</softVer>\n<hardVer>2</hardVer>\n<panelVer>1</panelVer>\n"
      "<hdChannel1>0</hdChannel1>\n<hdChannel2>0</hdChannel2>\n<hdChannel3>0</hdChannel3>\n"
      "<hdChannel4>0</hdChannel4>\n<norm>PAL</norm>\n<osdFormat>YMD</osdFormat>\n<B485>1</B485>\n"
      "</DeviceInfo>\n</body>\n";
  return body;
}

struct Converter {
  const char* element;
  cgi_x2s_fn codec;
};

const Converter kConverters[] = {{"DeviceInfo", cgi_device_info_x2s}};

// The body's children through their codecs, as the receive path converts them.
int convertBody(const std::string& text, std::vector<uint8_t>& storage) {
  TiXmlDocument doc;
  const TiXmlElement* root = qx_xml_parse(doc, text.data(), text.size());
  if (root == nullptr) return -1;
  PARAM_BUF buf{storage.size(), 0, storage.data()};
  int n = 0;
  for (const TiXmlElement* c = root->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    for (const Converter& conv : kConverters) {
      if (!qx_name_equals(c->Value(), conv.element)) continue;
      PARAM_DESC out{};
      if (conv.codec(nullptr, 0, c, &out, &buf) != 0) return -1;
      ++n;
    }
  }
  return n;
}

void parseOnly(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    TiXmlDocument doc;
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    benchmark::DoNotOptimize(doc.RootElement());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void parseAndConvert(benchmark::State& state, const std::string& text) {
  std::vector<uint8_t> storage(40000);
  if (convertBody(text, storage) < 1) state.SkipWithError("body does not convert");
  for (auto _ : state) benchmark::DoNotOptimize(convertBody(text, storage));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_DeviceInfo_Parse(benchmark::State& state) { parseOnly(state, deviceInfoBody()); }
void BM_DeviceInfo_ParseAndCodec(benchmark::State& state) { parseAndConvert(state, deviceInfoBody()); }
BENCHMARK(BM_DeviceInfo_Parse);
BENCHMARK(BM_DeviceInfo_ParseAndCodec);

// Console output plus, per pair "<X>_Parse" / "<X>_ParseAndCodec", the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::string suffix = "_Parse";
    for (const auto& [name, t] : times_) {
      if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      const auto full = times_.find(name + "AndCodec");
      if (full == times_.end() || t <= 0) continue;
      std::printf("%-40s ratio %.2f (target <= 2.00)\n", name.substr(0, name.size() - suffix.size()).c_str(),
                  full->second / t);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
