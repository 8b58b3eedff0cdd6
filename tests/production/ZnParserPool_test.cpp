/*
 * Checks a fixed-size pool that lends out tokenizers by reference and takes them back by address.
 * Acquire and Release must be paired, the live count follows them, and the peak count keeps the
 * highest value reached. A scoped holder does the pairing by itself, also when an exception
 * passes.
 */
#include "production/ZnParserPool.h"

#include <set>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "base/Exception.h"

namespace tralvo {
namespace {

TEST(TznParserPool, SixtyAtOnceThenAClearError) {
  TznParserPool pool;
  std::set<TznSimpleMacroParser*> taken;
  // The set holds addresses, so 60 entries prove that no tokenizer was handed out twice.
  for (int i = 0; i < TznParserPool::kCapacity; ++i) taken.insert(&pool.Acquire());
  EXPECT_EQ(taken.size(), 60u);
  EXPECT_EQ(pool.LiveCount(), 60);
  try {
    pool.Acquire();
    FAIL() << "a 61st tokenizer was handed out";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Not enough space allocated in objectstore to allocate instance.");
  }
  // The pool is full, so the next Acquire can only succeed with the one returned here. The refused
  // 61st request must not raise the peak.
  pool.Release(**taken.begin());
  EXPECT_EQ(&pool.Acquire(), *taken.begin());
  EXPECT_EQ(pool.PeakCount(), 60);
}

TEST(TznParserPool, CountsLiveAndPeak) {
  TznParserPool pool;
  TznSimpleMacroParser& a = pool.Acquire();
  TznSimpleMacroParser& b = pool.Acquire();
  pool.Release(a);
  TznSimpleMacroParser& c = pool.Acquire();
  EXPECT_EQ(&c, &a);  // the one given back is reused first
  pool.Release(b);
  pool.Release(c);
  EXPECT_EQ(pool.LiveCount(), 0);
  // Three were acquired, but no more than two were out at once.
  EXPECT_EQ(pool.PeakCount(), 2);
}

TEST(TznParserPool, RefusesForeignAndDoubleReleases) {
  TznParserPool pool;
  TznSimpleMacroParser outsider;
  EXPECT_THROW(pool.Release(outsider), Exception);
  TznSimpleMacroParser& parser = pool.Acquire();
  pool.Release(parser);
  // The second release must throw without lowering the count, which would otherwise fall below 0.
  EXPECT_THROW(pool.Release(parser), Exception);
  EXPECT_EQ(pool.LiveCount(), 0);
}

TEST(TznParserPool, HandsOutResetTokenizers) {
  TznParserPool pool;
  TznSimpleMacroParser& used = pool.Acquire();
  // Text, comment mode, delimiter and read position are all changed, so a leftover of any of them
  // would show after reuse.
  used.SetText("a|b");
  used.SetComments(true);
  used.SetDelimiter('|');
  used.NextToken();
  pool.Release(used);

  TznSimpleMacroParser& again = pool.Acquire();
  ASSERT_EQ(&again, &used);
  EXPECT_FALSE(again.Comments());
  EXPECT_EQ(again.NextToken(), TznTokenKind::tkEnd);
  again.SetText("//x|y");
  EXPECT_EQ(again.NextToken(), TznTokenKind::tkText);
  EXPECT_EQ(again.Token(), "//x|y");  // no delimiter, no comments left over
}

TEST(TznPooledParser, GivesItsTokenizerBackWhenAnExceptionPasses) {
  TznParserPool pool;
  try {
    TznPooledParser outer(pool);
    TznPooledParser inner(pool);
    EXPECT_EQ(pool.LiveCount(), 2);
    // Unwinding destroys inner and then outer, and both give their tokenizer back before the
    // handler runs.
    throw std::runtime_error("abort");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(pool.LiveCount(), 0);
}

}  // namespace
}  // namespace tralvo
