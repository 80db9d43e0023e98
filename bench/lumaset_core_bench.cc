// Speed of lumaset's core: parsing xrandr's verbose query into a
// configuration and mode table, and loading a large profile folder and
// detecting the fitting profiles.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lumaset/detection.h"
#include "lumaset/profile_store.h"
#include "lumaset/xrandr_parser.h"

namespace {

// Handed to the parser in place of a real lid-state path, so that the result rests on the fixture
// text and not on the machine running the benchmark.
const char* kNoLid = "/nonexistent-lid-folder/*/state";

// A file that cannot be opened gives an empty string, which ParseCapture reports as a missing
// fixture.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(RELAYMON_TEST_FIXTURES) + "/xrandr/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads the file once, outside the timed loop, so only parsing is measured.
void ParseCapture(benchmark::State& state, const std::string& name) {
  const std::string text = ReadFixture(name);
  if (text.empty()) {
    state.SkipWithError("fixture missing");
    return;
  }
  for (auto _ : state) {
    auto parsed = lumaset::parse_xrandr_output(text, kNoLid);
    benchmark::DoNotOptimize(parsed);
  }
  // Gives the throughput: 100 iterations over a 4,000-byte capture count as 400,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ParseDummyTwoOutputs(benchmark::State& state) { ParseCapture(state, "dummy/two-outputs.txt"); }
void BM_ParseAmdLaptop(benchmark::State& state) { ParseCapture(state, "real/amd-laptop-sample_1.txt"); }
BENCHMARK(BM_ParseDummyTwoOutputs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseAmdLaptop)->Unit(benchmark::kMicrosecond);

// A made-up EDID of 256 hex digits, the length of one 128-byte block: 16 for the fixed header, 8
// that carry n and 232 of filler. Two monitors differ only in those eight digits; n = 10 gives
// 0000000a.
std::string Edid(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", n);
  return "00ffffffffffff00" + std::string(buf) + std::string(232, 'a');
}

// 1,000 profiles over a pool of monitors on four outputs; one in ten uses the
// monitors connected now.
void BM_LoadAndDetect1000Profiles(benchmark::State& state) {
  // mkdtemp writes the final name over the X's, so this must be a writable array, and root points
  // into it.
  char tmpl[] = "/tmp/lumaset-bench-XXXXXX";
  const char* root = mkdtemp(tmpl);
  if (!root) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string outputs[] = {"eDP-1", "DP-1", "DP-2", "HDMI-1"};
  for (int p = 0; p < 1000; ++p) {
    const std::string folder = std::string(root) + "/profile" + std::to_string(p);
    std::filesystem::create_directories(folder);
    // Both streams close at the end of each pass, which flushes the files before load_profiles
    // reads them.
    std::ofstream config(folder + "/config");
    std::ofstream setup(folder + "/setup");
    for (int o = 0; o < 4; ++o) {
      // Every tenth profile gets monitors 0 to 3, those connected now. The others get four of
      // their own: profile 7 has 28 to 31. None of these overlaps the connected set, so 100 of the
      // 1,000 profiles carry it.
      const int monitor = p % 10 == 0 ? o : (p * 4 + o);
      config << "output " << outputs[o] << "\ncrtc " << o << "\nmode 1920x1080\npos " << 1920 * o
             << "x0\nrate 60.00\n";
      setup << outputs[o] << " " << Edid(monitor) << "\n";
    }
  }
  lumaset::Configuration current;
  for (int o = 0; o < 4; ++o) {
    current.insert_or_assign(outputs[o],
                             lumaset::XrandrOutput(outputs[o], Edid(o),
                                                   {{"mode", "1920x1080"}, {"pos", std::to_string(1920 * o) + "x0"}}));
  }
  size_t found = 0;
  for (auto _ : state) {
    // Loading is inside the loop, so each iteration reads the whole folder again; the folder must
    // stay until the loop ends.
    lumaset::ProfileSet profiles = lumaset::load_profiles(root);
    auto detected = lumaset::find_profiles(current, profiles);
    found = detected.size();
    benchmark::DoNotOptimize(detected);
  }
  state.counters["detected"] = static_cast<double>(found);
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_LoadAndDetect1000Profiles)->Unit(benchmark::kMillisecond);

// Detection alone, over 1,000 profiles already in memory.
void BM_Detect1000Profiles(benchmark::State& state) {
  const std::string outputs[] = {"eDP-1", "DP-1", "DP-2", "HDMI-1"};
  // Filled before the timed loop, so neither file access nor building the profiles is counted.
  lumaset::ProfileSet profiles;
  for (int p = 0; p < 1000; ++p) {
    lumaset::ProfileRecord record;
    for (int o = 0; o < 4; ++o) {
      const int monitor = p % 10 == 0 ? o : (p * 4 + o);
      record.config.insert_or_assign(
          outputs[o], lumaset::XrandrOutput(outputs[o], Edid(monitor), {{"mode", "1920x1080"}}));
    }
    profiles.append("profile" + std::to_string(p), std::move(record));
  }
  lumaset::Configuration current;
  for (int o = 0; o < 4; ++o) {
    current.insert_or_assign(outputs[o], lumaset::XrandrOutput(outputs[o], Edid(o), {{"mode", "1920x1080"}}));
  }
  for (auto _ : state) {
    auto detected = lumaset::find_profiles(current, profiles);
    benchmark::DoNotOptimize(detected);
  }
}
BENCHMARK(BM_Detect1000Profiles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
