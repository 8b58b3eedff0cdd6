/*
 * Checks how a list collection turns encoded name=value text and files into named string lists and
 * sums them up. A value that cannot be read becomes an error line in its item's list and raises no
 * exception, while an index past the last item does throw.
 */
#include "server/TWebListCollection.h"

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

TEST(WebListCollection, EncodedItemsAndSummary) {
  TWebListCollection collection("TextAreas");
  collection.AddEncoded("txtComment=line1%0D%0Aline2%0D%0A\r\n");
  collection.AddEncoded("txtOne=single");
  collection.AddEncoded("txtNone");
  ASSERT_EQ(collection.Count(), 3);
  EXPECT_EQ(collection.Items(0).Name(), "txtComment");
  EXPECT_EQ(collection.Items(0).List().Text(), "line1\r\nline2\r\n");
  EXPECT_EQ(collection.IndexOfName("TXTONE"), 1);
  EXPECT_EQ(collection.Items(2).List().Count(), 0);
  // The bytes count a CRLF after each line: 5 + 2 + 5 + 2 gives 14 for txtComment, and 6 + 2 gives
  // 8 for txtOne.
  EXPECT_EQ(
      collection.SummaryText(),
      "txtComment=2 lines, 14 bytes\r\ntxtOne=1 lines, 8 bytes\r\ntxtNone=0 lines, 0 bytes\r\n");
  EXPECT_THROW(collection.Items(3), Exception);
}

TEST(WebListCollection, FileItemsAndTheErrorLine) {
  test::TempTree tree;
  const std::string file = tree.write("tmp/v.txt", "a\nb\r\nc");
  TWebListCollection collection;
  collection.AddFromFile("f", file);
  // The third argument takes the place of the real path in the error line.
  collection.AddFromFile("g", tree.path("tmp/missing"), "C:\\TEMP\\MISSING");
  collection.AddFromFile("h", tree.path("tmp"));
  EXPECT_EQ(collection.Items(0).List().Text(), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(collection.Items(1).List().Text(), "(Error reading value from C:\\TEMP\\MISSING)\r\n");
  EXPECT_EQ(collection.Items(2).List()[0], "(Error reading value from " + tree.path("tmp") + ")");
}

}  // namespace
}  // namespace tralvo
