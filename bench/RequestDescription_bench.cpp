// Reading a typical request description: a form post with 30 fields, 10
// extra headers and 2 cookies. ReadRequest measures the reader as a request
// uses it (the sections into lists, then the sorting of posted values), the
// same request again and two requests in turn; SplitSections measures the
// section finder alone.
#include <string>
#include <string_view>
#include <utility>

#include <benchmark/benchmark.h>

#include "base/TComponent.h"
#include "server/RequestDescription.h"
#include "server/webserv.h"

namespace {

std::string TypicalRequest() {
  std::string text =
      "[CGI]\r\nRequest Protocol=HTTP/1.1\r\nRequest Method=POST\r\n"
      "Executable Path=/cgi-bin/tralvo-runner\r\nServer Software=nginx/1.22.1\r\n"
      "Server Name=127.0.0.1\r\nServer Port=8080\r\nQuery String=Ostrel0417:order:1001.4711\r\n"
      "Remote Address=127.0.0.1\r\nContent Type=application/x-www-form-urlencoded\r\n"
      "Content Length=1024\r\nVersion=CGI/1.3a (Win)\r\n"
      "[System]\r\nGMT Offset=3600\r\nOutput File=/tmp/out1001.htm\r\nDebug Mode=No\r\n"
      "[Form Literal]\r\n";
  for (int i = 0; i < 24; ++i)
    text += "field" + std::to_string(i) + "=value number " + std::to_string(i) + "\r\n";
  text += "txtComment=first line%0D%0Asecond line%0D%0A\r\n";
  text += "Customer@Name=Ada Lovelace\r\nCustomer@City=London\r\n";
  text += "Notes@Memo=one%0D%0Atwo\r\n_hidden=x\r\nmsg=%=Session=% please\r\n";
  text +=
      "[Accept]\r\ntext/html=Yes\r\n*/*=Yes\r\n"
      "[Extra Headers]\r\nHost=127.0.0.1:8080\r\nConnection=keep-alive\r\n"
      "USER AGENT=Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Firefox/115.0\r\n"
      "HTTP_Referer=http://127.0.0.1:8080/cgi-bin/tralvo-runner?Ostrel0417:home\r\n"
      "Accept-Language=en-GB,en;q=0.5\r\nAccept-Encoding=gzip, deflate\r\n"
      "Origin=http://127.0.0.1:8080\r\nUpgrade-Insecure-Requests=1\r\n"
      "Cache-Control=max-age=0\r\nCookie=SESSION=1001; theme=dark\r\n";
  return text;
}

void ReadRequest(benchmark::State& state) {
  auto module = tralvo::MakeComponent<tralvo::TComponent>();
  tralvo::TWebServer& server = module->Create<tralvo::TWebServer>("WebServer");
  const std::string text = TypicalRequest();
  for (auto _ : state) {
    server.ReadRequestText(text);
    server.Execute();
    benchmark::DoNotOptimize(server.FormLiterals()->Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ReadRequest);

// Requests one after the other differ in a few lines (the session in the
// query string, the output file, the cookie): two such requests in turn.
void ReadRequestsInTurn(benchmark::State& state) {
  auto module = tralvo::MakeComponent<tralvo::TComponent>();
  tralvo::TWebServer& server = module->Create<tralvo::TWebServer>("WebServer");
  std::string other = TypicalRequest();
  for (const auto& [from, to] :
       {std::pair{"1001.4711", "2002.815"}, std::pair{"out1001.htm", "out2002.htm"},
        std::pair{"SESSION=1001", "SESSION=2002"}})
    other.replace(other.find(from), std::string_view(from).size(), to);
  const std::string texts[] = {TypicalRequest(), other};
  size_t turn = 0;
  for (auto _ : state) {
    server.ReadRequestText(texts[turn ^= 1]);
    server.Execute();
    benchmark::DoNotOptimize(server.FormLiterals()->Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texts[0].size()));
}
BENCHMARK(ReadRequestsInTurn);

void SplitSections(benchmark::State& state) {
  const std::string text = TypicalRequest();
  for (auto _ : state) {
    const tralvo::TRequestDescription request(text);
    benchmark::DoNotOptimize(request.Section(tralvo::TRequestSection::FormLiteral).size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SplitSections);

}  // namespace
