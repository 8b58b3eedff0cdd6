/*
 * Follows a web form from its encoded body to the line-based description that the server reads.
 * Bodies are decoded into fields or parts, long values and uploads go to files in a spool
 * directory, and the rest is written as name=value lines under section headings. As a line break,
 * "=" or "[" in the sent data could be taken for structure, the tests check how names and values
 * are escaped. The files last only as long as the spool directory object, so their content must be
 * used before it is destroyed.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "runner/FormCollector.h"
#include "runner/FormDecoding.h"
#include "runner/MultipartBody.h"
#include "runner/RequestMapping.h"
#include "server/RequestDescription.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

TEST(FormDecoding, UrlEncodedBodiesDecodeWithoutLosingBrokenEscapes) {
  struct Case {
    const char* body;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  // Fields are split before they are decoded, so "n%3Dm" keeps its "=" in the name. An empty piece
  // between two "&" is skipped, and escapes that are not two hex digits stay as they were sent.
  const Case cases[] = {
      {"a=1&b=x+y", {{"a", "1"}, {"b", "x y"}}},
      {"n%3Dm=%0D%0Aline&&c", {{"n=m", "\r\nline"}, {"c", ""}}},
      {"bad=%G1%2", {{"bad", "%G1%2"}}},
      {"=v&k=", {{"", "v"}, {"k", ""}}},
  };
  for (const Case& c : cases) {
    const std::vector<FormField> fields = ParseUrlEncoded(c.body, 100);
    ASSERT_EQ(fields.size(), c.fields.size()) << c.body;
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].name, c.fields[i].first) << c.body;
      EXPECT_EQ(fields[i].value, c.fields[i].second) << c.body;
    }
  }
  bool truncated = false;
  // The limit of 2 keeps the first two of three fields and reports the loss through the flag.
  EXPECT_EQ(ParseUrlEncoded("a=1&b=2&c=3", 2, &truncated).size(), 2u);
  EXPECT_TRUE(truncated);
}

TEST(FormDecoding, MultipartBodiesSplitIntoPartsAndBrokenOnesFail) {
  // Text before the first boundary is ignored. The line break in front of a boundary belongs to
  // the boundary, so "Hello" ends without one, while the break between line1 and line2 is content.
  // The semicolon in the quoted file name must not end it.
  const std::string body =
      "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nHello\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"C:\\tmp\\a;b.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nline1\r\nline2\r\n--XyZ--\r\n";
  std::string error;
  auto parts = ParseMultipartBody(body, "XyZ", 10, &error);
  ASSERT_TRUE(parts) << error;
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].name, "title");
  EXPECT_EQ((*parts)[0].content, "Hello");
  EXPECT_TRUE((*parts)[1].hasFileName);
  EXPECT_EQ((*parts)[1].fileName, "C:\\tmp\\a;b.txt");
  EXPECT_EQ((*parts)[1].content, "line1\r\nline2");

  const char* broken[] = {
      "no boundary at all",
      "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nnever closed",
      "--XyZ\r\nContent-Disposition: form-data; name=\"a\"",
      "--XyZ\r\n\r\nno headers\r\n--XyZ--",
      "--XyZjunk",
  };
  for (const char* text : broken) {
    EXPECT_FALSE(ParseMultipartBody(text, "XyZ", 10, &error)) << text;
  }
  // Unlike the field limit above, too many parts make the whole body fail.
  EXPECT_FALSE(ParseMultipartBody(body, "XyZ", 1, &error));
  EXPECT_EQ(MultipartBoundary("multipart/form-data; boundary=\"a b\"").value_or(""), "a b");
  EXPECT_FALSE(MultipartBoundary("text/plain; boundary=x"));
  // A boundary may have at most 70 characters by the MIME standard, so 71 are refused.
  EXPECT_FALSE(MultipartBoundary("multipart/form-data; boundary=" + std::string(71, 'b')));
}

TEST(FormMapping, NamesAndValuesCannotBreakOutOfTheirLines) {
  // "=" and the characters CR, LF and NUL are escaped anywhere in a name, because they would end
  // it or its line. "[" and ";" matter only at the start of a line, so "in[side" stays unchanged.
  const std::pair<std::string, std::string> names[] = {
      {"a\r\nb", "a%0D%0Ab"},
      {"x=y", "x%3Dy"},
      {"[CGI]", "%5BCGI]"},
      {";c", "%3Bc"},
      {"in[side", "in[side"},
      {"=a\r", "%3Da%0D"},
      {std::string("n\0", 2), "n%00"},
      {"", ""},
      {"plain;[", "plain;["},
  };
  for (const auto& [name, safe] : names) EXPECT_EQ(SafeLineName(name), safe) << name;
  // Each kind of line break, CR LF or either character alone, becomes the same "%0D%0A".
  EXPECT_EQ(EncodedLineValue("a\r\nb\nc\rd"), "a%0D%0Ab%0D%0Ac%0D%0Ad");
  // The length 21 takes in the inner NUL and the one that ends the literal; both are dropped along
  // with the line break, so the bracket cannot start a line.
  EXPECT_EQ(SafeLineValue(std::string("v\r\n[Extra Headers]\0x", 21)), "v[Extra Headers]x");
}

// The description a hostile request turns into still reads back as the
// fields that were sent, and no forged section appears.
TEST(FormMapping, DescriptionOfAHostileFormReadsBackAsSent) {
  test::TempTree tree;
  RunnerLimits limits;
  // With 10 characters allowed inline, the 16 of "long" go to a spool file, and the line holds its
  // path and size instead. The 6 characters of txtNote, line break included, stay inline.
  limits.maxInlineValue = 10;
  std::string description;
  {
    SpoolDirectory spool(tree.path("tmp"));
    FormCollector form(spool, limits);
    int status = 0;
    std::string error;
    ASSERT_TRUE(CollectBody("application/x-www-form-urlencoded",
                            "a%0D%0A%5BCGI%5D%0D%0AQuery+String=x=1&txtNote=l1%0D%0Al2&"
                            "long=0123456789ABCDEF",
                            form, 100, &status, &error));
    HttpRequestFacts facts;
    facts.method = "POST";
    facts.queryString = "Ostrel0417:HOME";
    // The two Cookie headers have to be joined with "; ". The port is cut from Host for the server
    // name, and the last header name carries a line break and a section heading that must not take
    // effect.
    facts.headers = {{"Host", "example.org:8080"},
                     {"Cookie", "Session=12"},
                     {"Cookie", "b=2"},
                     {"Authorization", "Basic dXNlcjpzZWNyZXQ="},
                     {"X-Evil\r\n[CGI]", "v"}};
    description = BuildRequestDescription(facts, form.Content());
    ASSERT_EQ(form.Content().externals.size(), 1u);
    const std::string line = form.Content().externals[0];
    EXPECT_EQ(line.substr(0, 5), "long=");
    EXPECT_EQ(line.substr(line.size() - 3), " 16");
    EXPECT_EQ(spool.Files().size(), 1u);
  }
  const TRequestDescription request(description);
  EXPECT_NE(request.Section("CGI").find("Query String=Ostrel0417:HOME\r\n"),
            std::string_view::npos);
  // The decoded line breaks are escaped again in the name, so "[CGI]" stays in the middle of a
  // line and opens no section.
  EXPECT_NE(request.Section("Form Literal").find("a%0D%0A[CGI]%0D%0AQuery String=x=1"),
            std::string_view::npos);
  EXPECT_NE(request.Section("Form Literal").find("txtNote=l1%0D%0Al2"), std::string_view::npos);
  EXPECT_NE(request.Section("Extra Headers").find("Cookie=Session=12; b=2"),
            std::string_view::npos);
  EXPECT_NE(request.Section("CGI").find("Authenticated Password=secret"), std::string_view::npos);
  EXPECT_NE(request.Section("CGI").find("Server Name=example.org\r\n"), std::string_view::npos);
  // The credentials are passed on in decoded form in the CGI section, so the header itself is not
  // repeated.
  EXPECT_EQ(description.find("Authorization"), std::string::npos);
  // Every section once: nothing forged a header line.
  EXPECT_EQ(request.Parts().size(), 7u);
}

TEST(FormMapping, UploadsBecomeFormFileLinesAndTheirFilesGoWithTheRequest) {
  test::TempTree tree;
  RunnerLimits limits;
  limits.maxUploads = 1;
  // Declared outside the block so that the file can still be looked for after the spool directory
  // is gone.
  std::string path;
  {
    SpoolDirectory spool(tree.path("tmp"));
    FormCollector form(spool, limits);
    ASSERT_TRUE(form.AddUpload("pic", "C:\\Users\\x\\my]pic.png", "image/png", "PNGDATA"));
    // The first upload uses up the limit of 1, so this one is refused and the collector remembers
    // it.
    EXPECT_FALSE(form.AddUpload("pic2", "b.png", "image/png", "x"));
    EXPECT_TRUE(form.LimitExceeded());
    ASSERT_EQ(form.Content().files.size(), 1u);
    const std::string& line = form.Content().files[0];
    path = spool.Files()[0];
    // The line gives path, size, type and original name. The 7 is the length of PNGDATA; the
    // client's directories are dropped, and "]" becomes "_" because brackets enclose the name.
    EXPECT_EQ(line, "pic=[" + path + "] 7 image/png [my_pic.png]");
    EXPECT_EQ(test::TempTree::read(path), "PNGDATA");
    EXPECT_NE(path.find("/ws"), std::string::npos);
  }
  // Destroying the spool directory at the end of the block removed its files.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FormMapping, RequestMessageFieldsCannotBeShifted) {
  const std::string message = BuildRequestMessage("1|2", "/tralvo", "\\\\.\\mailslot\\in",
                                                  "out\r\nx", "A:B:1\r\nC", "[CGI]\r\n");
  // "|" separates the fields, so it is removed from "1|2", and line breaks are removed from the
  // fields as well. The first line break in the message therefore always marks the start of the
  // description, whose own line ends are kept.
  EXPECT_EQ(message, "TRALVORUN|12||/tralvo|\\\\.\\mailslot\\in|outx|A:B:1C\r\n[CGI]\r\n");
}

}  // namespace
}  // namespace tralvo
