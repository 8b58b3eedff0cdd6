/*
 * Checks a bounded table from session numbers to handles, in which a new entry beyond the bound
 * pushes out the oldest one.
 */
#include "hub/SessionHandles.h"

#include <string>

#include <gtest/gtest.h>

namespace tralvo {
namespace {

// Find returns null for an unknown session; "-" makes that case comparable as text.
std::string HandleOf(const SessionHandles& handles, int64_t session) {
  const std::string* handle = handles.Find(session);
  return handle != nullptr ? *handle : "-";
}

TEST(SessionHandles, KeepsTheNewestEntriesAndFollowsChanges) {
  SessionHandles handles(3);
  handles.Set(1, "a");
  handles.Set(2, "b");
  handles.Set(3, "a");
  handles.Set(1, "c");  // a change keeps the entry's place
  handles.Set(4, "b");
  EXPECT_EQ(HandleOf(handles, 1), "-") << "the oldest entry goes first";
  EXPECT_EQ(HandleOf(handles, 2), "b");
  EXPECT_EQ(HandleOf(handles, 3), "a");
  EXPECT_EQ(HandleOf(handles, 4), "b");
  EXPECT_EQ(handles.Size(), 3u);
}

TEST(SessionHandles, AForgottenEntryMadeAgainIsNewAndOldLinesAreTrimmed) {
  SessionHandles handles(2);
  handles.Set(1, "a");
  handles.Set(2, "b");
  handles.ForgetHandle("a");
  EXPECT_EQ(HandleOf(handles, 1), "-");
  handles.Set(1, "c");  // made again: now the newest
  // Had session 1 kept its first place in the order, it would be pushed out here instead of 2.
  handles.Set(3, "d");
  EXPECT_EQ(HandleOf(handles, 2), "-") << "2 was older than the new 1";
  EXPECT_EQ(HandleOf(handles, 1), "c");
  EXPECT_EQ(HandleOf(handles, 3), "d");

  // Forgetting over and over never lets the size pass its bound.
  for (int64_t session = 10; session < 10000; ++session) {
    handles.Set(session, "e");
    if (session % 2 == 0) handles.ForgetHandle("e");
    ASSERT_LE(handles.Size(), 2u);
  }
  // The last session is odd, so no ForgetHandle followed its Set and the entry must still be
  // there.
  EXPECT_EQ(HandleOf(handles, 9999), "e");
}

}  // namespace
}  // namespace tralvo
