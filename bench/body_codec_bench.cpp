// Cost of turning received bodies (device information, a 40-entry file
// list) into records, next to the bare XML parse of
// the same bytes. The target: codec plus parse at most twice the parse alone.
// Prints the ratio of each pair after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "Body/BodySplitter.h"
#include "Body/ParamList.h"

namespace {

// Built on the first call and returned by reference, so both benchmarks of the pair read the same
// bytes. The call comes before the timed loop, so building the text is not measured.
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

// With "startTime" and two-digit values the text is 130 characters, so the buffer has room to
// spare; snprintf would cut a much longer name's element short without an error.
std::string timeElement(const char* name, int hour, int minute) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "<%s>\n<year>2026</year>\n<month>12</month>\n<day>21</day>\n<hour>%d</hour>\n<minute>%d</minute>\n"
                "<second>0</second>\n</%s>\n",
                name, hour, minute, name);
  return buf;
}

// A full page of a record search answer.
const std::string& fileListBody() {
  static const std::string body = [] {
    std::string b = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n<FileInfoList version=\"1.1\">\n";
    for (int i = 0; i < 40; ++i) {
      char name[64];
      // Records start every half hour and end 29 minutes later, so they don't overlap: i = 3 gives
      // 01:30 to 01:59, and i = 39 is named CH01_20261221_193000.h264.
      std::snprintf(name, sizeof name, "CH01_20261221_%02d%02d00.h264", i / 2, (i % 2) * 30);
      b += "<FileInfo>\n<channelId>1</channelId>\n<handle>" + std::to_string(1000 + i) + "</handle>\n<name>" +
           name + "</name>\n<supportSub>1</supportSub>\n<recordType>sched,md</recordType>\n<sizeL>" +
           std::to_string(52428800 + i * 1024) + "</sizeL>\n<sizeH>0</sizeH>\n" +
           timeElement("startTime", i / 2, (i % 2) * 30) + timeElement("endTime", i / 2, (i % 2) * 30 + 29) +
           "<containsAudio>1</containsAudio>\n<fileType>h264</fileType>\n</FileInfo>\n";
    }
    return b + "</FileInfoList>\n</body>\n";
  }();
  return body;
}

// The body through the splitter and the element registry, as the receive
// path converts every generation-2 reply.
int convertBody(const std::string& text, std::vector<uint8_t>& storage, std::vector<char>& scratch) {
  // The splitter writes a NUL after the text: the receive buffer has room for it.
  std::memcpy(scratch.data(), text.data(), text.size());
  // The two descriptors are filled in opposite ways: the input carries its text length in the
  // second field, the output its room in the first. The copy above is repeated on each call
  // because the splitter writes into scratch, so its cost is part of the measured time.
  PARAM_BUF in{0, text.size(), reinterpret_cast<uint8_t*>(scratch.data())};
  PARAM_BUF buf{storage.size(), 0, storage.data()};
  PARAM_DESC out[PARAM_DESC_MAX];
  return cgi_body_x2s(nullptr, 0, out, PARAM_DESC_MAX, &buf, in);
}

// The document is created and destroyed inside the loop, so building and freeing the tree both
// count. Naming the encoding spares the parser from working it out from the declaration.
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
  std::vector<char> scratch(text.size() + 1);
  // One trial conversion before timing: both bodies hold a single element under <body>, and a
  // result other than 1 marks the run as failed. The loop below then does no iterations and
  // RatioReporter leaves the run out.
  if (convertBody(text, storage, scratch) != 1) state.SkipWithError("body does not convert");
  for (auto _ : state) benchmark::DoNotOptimize(convertBody(text, storage, scratch));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_DeviceInfo_Parse(benchmark::State& state) { parseOnly(state, deviceInfoBody()); }
void BM_DeviceInfo_ParseAndCodec(benchmark::State& state) { parseAndConvert(state, deviceInfoBody()); }
// RatioReporter pairs runs by these function names, so a renamed benchmark must keep the "_Parse"
// and "_ParseAndCodec" endings.
BENCHMARK(BM_DeviceInfo_Parse);
BENCHMARK(BM_DeviceInfo_ParseAndCodec);

void BM_FileList40_Parse(benchmark::State& state) { parseOnly(state, fileListBody()); }
void BM_FileList40_ParseAndCodec(benchmark::State& state) { parseAndConvert(state, fileListBody()); }
BENCHMARK(BM_FileList40_Parse);
BENCHMARK(BM_FileList40_ParseAndCodec);

// Console output plus, per pair "<X>_Parse" / "<X>_ParseAndCodec", the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps the CPU time per iteration of plain runs, passing over aggregates such as means and runs
  // that failed. With repetitions, the last one stands.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
  }
  // Runs after the last benchmark, when both times of a pair are known.
  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::string suffix = "_Parse";
    for (const auto& [name, t] : times_) {
      if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      // "BM_DeviceInfo_Parse" looks up "BM_DeviceInfo_ParseAndCodec". The partner can be absent
      // when a filter excluded it or it failed, and then no ratio is printed.
      const auto full = times_.find(name + "AndCodec");
      if (full == times_.end() || t <= 0) continue;
      std::printf("%-40s ratio %.2f (target <= 2.00)\n", name.substr(0, name.size() - suffix.size()).c_str(),
                  full->second / t);
    }
  }

 private:
  // Keyed by full benchmark name; the ratios therefore print in name order, not run order.
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // The reporter passed here takes the place of the library's default display, which is how the
  // ratios get printed.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
