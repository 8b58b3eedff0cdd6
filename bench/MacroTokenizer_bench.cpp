// The macro tokenizer over a page of about 10 KB with 60 macros (text,
// nested macros, controlled tags, comment lines), as the engine tokenizes
// every page: TokenizePage with comment lines on (the default) and off,
// TokenizeHtmlOnly on the same size without a macro (the literal scan),
// SplitParameters on typical parameter texts, and the tokenizer store.
//
//   /tmp/b-tok/bench/tralvo_macrotext_bench
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "production/MacroParams.h"
#include "production/ZnParser.h"
#include "production/ZnParserPool.h"

namespace {

using namespace tralvo;

// Builds the page in three stages: a head, 14 order rows, and plain padding up to the target size.
// At the outer level each row holds four macros (LITERAL, JUMP, IF and a controlled tag), so the
// rows give 56; the head and foot add five more.
std::string PageTemplate() {
  std::string page =
      "<html>\r\n<head><title>%=PageTitle=%</title>\r\n// layout of the order page\r\n"
      "<style>td { font-family: Verdana, Arial; font-size: 10pt; }</style>\r\n</head>\r\n"
      "<body bgcolor=\"#FFFFFF\">\r\n%=chPageHeader=%\r\n<table width=\"100%\" border=0>\r\n";
  for (int row = 0; row < 14; ++row) {
    const std::string n = std::to_string(row);
    // The LITERAL inside JUMP's last parameter makes the tokenizer meet an inner =% before the one
    // that closes JUMP.
    page += "<tr><td class=\"label\">Order line " + n + "</td><td align=right>%=LITERAL|Qty" + n +
            "=%</td>\r\n<td>%=JUMP|item,show" + n + "|<b>%=LITERAL|Item" + n +
            "=%</b>=%</td><td>%=IF|paid" + n + "|paid||open=%</td></tr>\r\n";
    page += "// row " + n + " ends here\r\n";
    // A controlled tag has no closing =%; the text ends with the tag's own bracket.
    page += "%=<INPUT TYPE=checkbox NAME=pick" + n + ">\r\n";
    page +=
        "<tr><td colspan=4 style=\"border-bottom: 1px solid #cccccc\">"
        "Delivered to the address given with the order; questions go to the "
        "customer service desk.</td></tr>\r\n";
  }
  page += "</table>\r\n<p>%=chPageFooter=% %=SessionID=% %=PageCost=%</p>\r\n";
  // The size is tested before each append, so the page passes 10240 bytes by less than one
  // paragraph, plus the closing tags.
  while (page.size() < 10 * 1024)
    page += "<p>Plain paragraph of the page with no macro in it, as most of a page is.</p>\r\n";
  return page + "</body>\r\n</html>\r\n";
}

std::string HtmlOnly(size_t size) {
  std::string page;
  while (page.size() < size)
    page += "<tr><td class=\"label\">Plain cell text</td><td align=right>12.50</td></tr>\r\n";
  return page;
}

// One parser serves the whole run, so its construction stays outside the timing and SetText starts
// the page again for each iteration.
void Tokenize(benchmark::State& state, const std::string& text, bool comments) {
  TznSimpleMacroParser parser;
  parser.SetComments(comments);
  int tokens = 0;
  int macros = 0;
  for (auto _ : state) {
    parser.SetText(text);
    // Both counts restart with every pass, so the counters below describe one page and do not grow
    // with the iteration count.
    tokens = 0;
    macros = 0;
    while (parser.NextToken() != TznTokenKind::tkEnd) {
      ++tokens;
      if (parser.Kind() == TznTokenKind::tkMacro || parser.Kind() == TznTokenKind::tkControlTag)
        ++macros;
      benchmark::DoNotOptimize(parser.Token().data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["tokens"] = tokens;
  state.counters["macros"] = macros;
}

void TokenizePage(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count, and again for the other argument.
  static const std::string page = PageTemplate();
  Tokenize(state, page, state.range(0) != 0);
}
BENCHMARK(TokenizePage)->ArgName("comments")->Arg(1)->Arg(0);

void TokenizeHtmlOnly(benchmark::State& state) {
  static const std::string page = HtmlOnly(10 * 1024);
  Tokenize(state, page, true);
}
BENCHMARK(TokenizeHtmlOnly);

void SplitParameters(benchmark::State& state) {
  const std::string_view params[] = {
      "item,show3|<b>%=LITERAL|Item3=%</b>",
      "paid3|paid||open",
      "order,new|class=button|<b>Order now</b>",
  };
  size_t bytes = 0;
  for (auto _ : state) {
    for (std::string_view text : params) {
      // Only the second text contains a double bar, so the other two time the search for a
      // separator that is absent.
      const TMacroParamSplit3 split = SplitMacroParam3(text, '|');
      benchmark::DoNotOptimize(split.rest.data());
      const TMacroParamSplit branches = SplitMacroParamAt(split.rest, "||");
      benchmark::DoNotOptimize(branches.first.data());
      // Each text counts once although it is split twice: one pass adds 35 + 16 + 39 = 90 bytes.
      bytes += text.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(SplitParameters);

void StoreAcquireRelease(benchmark::State& state) {
  TznParserPool pool;
  for (auto _ : state) {
    // The handle leaves scope at the end of each iteration, so at most one exists at a time, and
    // the pool outlives them all.
    TznPooledParser parser(pool);
    benchmark::DoNotOptimize(&*parser);
  }
}
BENCHMARK(StoreAcquireRelease);

}  // namespace
