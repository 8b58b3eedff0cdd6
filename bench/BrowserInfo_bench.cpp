// Browser detection on every request: the user-agent parse (alone and as
// the browser information takes it), and the lookup
// of a new session's section in a capabilities file of 20000 sections
// (exact names, patterns sharing long prefixes, parents), and reading and
// indexing that file once.
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchTree.h"
#include "base/TComponent.h"
#include "core/WebBase.h"
#include "macros/BrowserCapabilities.h"
#include "macros/BrowserInfo.h"
#include "macros/UserAgentParse.h"

namespace {

const std::vector<std::string>& Agents() {
  static const std::vector<std::string> agents = {
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/120.0.0.0 Safari/537.36",
      "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
      "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)",
      "Mozilla/4.7 [en] (Win98; I) via proxy gateway CacheBox/3.0",
      "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
      "curl/8.5.0",
  };
  return agents;
}

// 20000 sections: families with parents, patterns by platform and version
// (many share the prefix "Mozilla/5.0 ("), exact names, and the default.
std::string CapabilitiesText() {
  std::string text;
  for (int family = 0; family < 20; ++family)
    text += "[Family " + std::to_string(family) + "]\nBrowser=B" + std::to_string(family) +
            "\nFrames=TRUE\nTables=TRUE\nCookies=TRUE\nJavaScript=TRUE\n\n";
  const char* const platforms[] = {"Windows NT 10.0", "X11; Linux x86_64", "Macintosh", "iPhone",
                                   "Linux; Android 14"};
  int count = 20;
  for (int version = 0; count < 19999; ++version) {
    for (const char* platform : platforms) {
      if (count >= 19999) break;
      const std::string v = std::to_string(version);
      text += "[Mozilla/5.0 (" + std::string(platform) + "*Chrome/" + v + ".0.0.0 Safari/537.36]\n";
      text += "Parent=Family " + std::to_string(version % 20) + "\nVersion=" + v + ".0\n\n";
      ++count;
      if (count % 7 == 0 && count < 19999) {
        text += "[Agent " + v + " " + platform + "]\nParent=Family 1\n\n";
        ++count;
      }
    }
  }
  text += "[Default Browser Capability Settings]\nBrowser=Default\n";
  return text;
}

const tralvo::TBrowserCapabilitiesFile& File() {
  static const tralvo::TBrowserCapabilitiesFile file(CapabilitiesText());
  return file;
}

void BM_ParseUserAgent(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tralvo::ParseUserAgent(Agents()[i++ % Agents().size()]));
  }
}
BENCHMARK(BM_ParseUserAgent);

// What a request pays for its user agent in the browser information: the
// same agent as the request before (arg 1), or a different one (arg 0).
// The search for a capabilities file looks into a tree of the bench's own,
// removed when the program ends.
struct BrowserTree {
  BrowserTree() : root(tralvo::bench::MakeBenchTree("tralvo-bench-browser")) {}
  ~BrowserTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::string root;
};

void BM_BrowserInfoUserAgent(benchmark::State& state) {
  static const BrowserTree tree;
  auto info = tralvo::MakeComponent<tralvo::TkwBrowserInfo>();
  const bool same = state.range(0) != 0;
  size_t i = 0;
  for (auto _ : state) {
    info->SetUserAgent(Agents()[same ? 0 : i++ % Agents().size()]);
    benchmark::DoNotOptimize(info->Make());
  }
}
BENCHMARK(BM_BrowserInfoUserAgent)->ArgName("SameAgent")->Arg(1)->Arg(0);

void BM_CapabilityLookup(benchmark::State& state) {
  const tralvo::TBrowserCapabilitiesFile& file = File();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& agent = Agents()[i++ % Agents().size()];
    const std::string section = file.SectionFor(agent);
    benchmark::DoNotOptimize(file.EntriesOf(section));
  }
  state.counters["sections"] = file.SectionCount();
}
BENCHMARK(BM_CapabilityLookup);

void BM_ReadCapabilitiesFile(benchmark::State& state) {
  const std::string text = CapabilitiesText();
  for (auto _ : state) {
    tralvo::TBrowserCapabilitiesFile file(text);
    benchmark::DoNotOptimize(file.SectionCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadCapabilitiesFile)->Unit(benchmark::kMillisecond);

}  // namespace
