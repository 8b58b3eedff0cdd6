// The runner's side of a request as the hub's HTTP runner meets it: a GET of
// a page by a browser (eight headers, a cookie), turned into the request
// message for the hub; and a produced page of about 10 KB read back from
// its response text.
#include <string>

#include <benchmark/benchmark.h>

#include "runner/RequestMapping.h"
#include "runner/ResponseText.h"

namespace {

tralvo::HttpRequestFacts BrowserGet() {
  tralvo::HttpRequestFacts facts;
  facts.scriptPath = "/tralvo";
  facts.queryString = "Ostrel0417:PAGE:1001.4711";
  facts.serverName = "127.0.0.1";
  facts.serverPort = "8080";
  facts.remoteAddress = "127.0.0.1";
  facts.serverSoftware = "tralvo-hub";
  facts.outputName = "\\\\.\\mailslot\\TralvoRun.4242.17";
  facts.gmtOffsetSeconds = 3600;
  facts.headers = {
      {"Host", "127.0.0.1:8080"},
      {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Firefox/115.0"},
      {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
      {"Accept-Language", "en-GB,en;q=0.5"},
      {"Accept-Encoding", "gzip, deflate"},
      {"Referer", "http://127.0.0.1:8080/tralvo?Ostrel0417:HOME"},
      {"Connection", "keep-alive"},
      {"Cookie", "SESSION=1001; theme=dark"},
  };
  return facts;
}

void RequestMessage(benchmark::State& state) {
  const tralvo::HttpRequestFacts facts = BrowserGet();
  const tralvo::FormContent form;
  for (auto _ : state) {
    std::string message = tralvo::BuildRequestMessage("4242.17", facts.scriptPath, facts.outputName,
                                                      facts.outputName, facts.queryString,
                                                      tralvo::BuildRequestDescription(facts, form));
    benchmark::DoNotOptimize(message);
  }
}
BENCHMARK(RequestMessage);

void ReadProducedPage(benchmark::State& state) {
  std::string text =
      "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
      "Date: Tue, 22 Dec 2026 12:00:00 GMT\r\nServer: Tralvo\r\nCache-Control: no-cache\r\n"
      "Pragma: no-cache\r\nSet-Cookie: SESSION=1001; path=/\r\n\r\n";
  while (text.size() < 10240) text += "<p>A line of the produced page, as long as most.</p>\r\n";
  for (auto _ : state) {
    tralvo::RunnerResponse response = tralvo::ParseResponseTextMoved(std::string(text));
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(ReadProducedPage);

}  // namespace
