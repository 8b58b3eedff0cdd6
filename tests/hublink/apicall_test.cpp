/*
 * Sends texts and data through mailslots and checks the pieces that arrive, the names used, and
 * how long a sender keeps trying. A leading + on a piece means that more follows, so a sender
 * splits and marks its message and MailPieceAssembler joins the pieces by message id until one
 * comes without the mark. Most tests here read the raw pieces with ReadAll and then join them with
 * Assemble, so both the splitting and the round trip are covered. Pauses between attempts are
 * recorded instead of slept where a test calls InstantPauses, and the recorded list shows how many
 * attempts were made.
 */
#include "hublink/apicall.h"

#include <string>
#include <vector>

#include "hublink/HubLinkTestSupport.h"
#include "hublink/MailPieceAssembler.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

using test::HubLinkTest;

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // The letters repeat every 23 bytes, which does not divide the piece size, so pieces lost or
  // swapped would change the joined text. No byte is a +, so a + at the start of a piece was put
  // there by the sender.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

std::vector<size_t> Sizes(const std::vector<MailslotMessage>& pieces) {
  std::vector<size_t> sizes;
  for (const auto& piece : pieces) sizes.push_back(piece.data.size());
  return sizes;
}

// What a receiver makes of the pieces.
std::vector<std::string> Assemble(const std::vector<MailslotMessage>& pieces) {
  MailPieceAssembler assembler;
  std::vector<std::string> messages;
  for (const auto& piece : pieces) {
    // Pieces that never complete a message leave no entry, so a missing last piece shows as a
    // missing string. The time is 0 throughout, so nothing grows stale.
    std::string message;
    if (assembler.Add(piece.messageId, piece.data, 0, &message) ==
        MailPieceAssembler::Result::kComplete)
      messages.push_back(message);
  }
  return messages;
}

class WriteSlotTest : public HubLinkTest {};

TEST_F(WriteSlotTest, AHundredThousandByteDataMessageGoesInThreePiecesAndComesBackWhole) {
  auto reader = CreateReader("\\\\.\\mailslot\\Runner.Out");
  const std::string prefix = "HANDLE: 17\r\n";
  // Sized so that prefix and body together make 100000 bytes. A data piece counts its + within the
  // 49024, leaving 49023 for content: 100000 - 2 * 49023 = 1954 for the last.
  const std::string body = Pattern(100000 - prefix.size());
  ASSERT_TRUE(WriteSlotData("\\\\.\\mailslot\\Runner.Out", prefix, body.data(), body.size()));
  const auto pieces = ReadAll(*reader);
  EXPECT_EQ(Sizes(pieces), (std::vector<size_t>{49024, 49024, 1954}));
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].data[0], '+');
  EXPECT_EQ(pieces[1].data[0], '+');
  EXPECT_NE(pieces[2].data[0], '+');
  // The id is what lets a receiver tell these pieces from those of another message.
  EXPECT_EQ(pieces[0].messageId, pieces[2].messageId) << "one message, one id";
  EXPECT_EQ(Assemble(pieces), std::vector<std::string>{prefix + body});
}

TEST_F(WriteSlotTest, PiecesOfTextAndData) {
  const std::string exactly = Pattern(49024);
  const std::string oneMore = Pattern(49025);
  // The first piece takes the 49023 letters, leaving "+tail", which a receiver would misread as a
  // piece with more to follow. It therefore goes out as "++tail", 6 bytes, and an empty piece ends
  // the message.
  const std::string lastPiecePlus =
      Pattern(49023) + "+tail";  // data: the 2nd piece starts with '+'
  const struct {
    const char* what;
    bool data;
    std::string prefix, message;
    std::vector<size_t> sizes;
  } cases[] = {
      {"a text that fits goes in one write", false, "", exactly, {49024}},
      {"a text one longer: + and 49024, then 1", false, "", oneMore, {49025, 1}},
      {"an empty text is one empty message", false, "", "", {0}},
      {"a single text beginning with + is guarded", false, "", "+1|RESUME|", {11, 0}},
      {"data that fits, prefix and bytes in one write", true, "P:", Pattern(49022), {49024}},
      {"data one longer than a piece", true, "", Pattern(49025), {49024, 2}},
      {"data whose last piece begins with +: continued, then empty",
       true,
       "",
       lastPiecePlus,
       {49024, 6, 0}},
      {"prefix only", true, "HANDLE: 1\r\n", "", {11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new reader for each case, so that pieces left by one row cannot be counted in the next.
    auto reader = CreateReader("pieces");
    ASSERT_TRUE(c.data ? WriteSlotData("pieces", c.prefix, c.message.data(), c.message.size())
                       : WriteSlotText("pieces", c.message));
    const auto pieces = ReadAll(*reader);
    EXPECT_EQ(Sizes(pieces), c.sizes);
    EXPECT_EQ(Assemble(pieces), std::vector<std::string>{c.prefix + c.message})
        << "every byte arrives, a leading + included";
  }
}

TEST_F(WriteSlotTest, NamesWithoutTheMailslotPartGetIt) {
  EXPECT_EQ(FullMailslotName("Admin1"), "\\\\.\\mailslot\\Admin1");
  EXPECT_EQ(FullMailslotName("\\\\.\\MailSlot\\X"), "\\\\.\\MailSlot\\X");
  auto admin = CreateReader("\\\\.\\mailslot\\Admin1");
  auto hub = CreateReader(kHubMailslot);
  EXPECT_TRUE(WriteSlotText("Admin1", "to admin"));
  // An empty name means the hub here, but the two plain write functions below refuse it.
  EXPECT_TRUE(WriteSlotOrHub("", "to hub"));
  EXPECT_FALSE(WriteSlotText("", "x"));
  EXPECT_FALSE(WriteSlotData("", "", "x", 1));
  EXPECT_EQ(Assemble(ReadAll(*admin)), std::vector<std::string>{"to admin"});
  EXPECT_EQ(Assemble(ReadAll(*hub)), std::vector<std::string>{"to hub"});
}

TEST_F(WriteSlotTest, FullNamesAreFoundInAnyCaseAndKeptAsTheyAre) {
  // A name counts as full once it contains "\mailslot\" in any case, wherever that stands. Without
  // the closing backslash it is still a short name and gets the whole prefix, as "\mailslot" does.
  const struct {
    const char* name;
    const char* full;
  } cases[] = {
      {"Admin1", "\\\\.\\mailslot\\Admin1"},
      {"\\\\.\\MailSlot\\X", "\\\\.\\MailSlot\\X"},
      {"host\\MAILSLOT\\y", "host\\MAILSLOT\\y"},
      {"a\\b\\mailslot\\", "a\\b\\mailslot\\"},
      {"\\mailslot", "\\\\.\\mailslot\\\\mailslot"},
      {"x\\mailslo\\t", "\\\\.\\mailslot\\x\\mailslo\\t"},
      {"", "\\\\.\\mailslot\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(FullMailslotName(c.name), c.full) << c.name;
}

// Connections are kept between sends: a message reaches its reader while
// the connection is kept, after it was dropped for others, after the
// reader was replaced, and in the runtime directory that holds now.
TEST_F(WriteSlotTest, KeptConnectionsReachTheReaderThatIsThereNow) {
  auto name = [](int i) { return "Kept." + std::to_string(i); };
  auto send = [&name](int i, const std::string& text) {
    return WriteSlotData(name(i), "", text.data(), text.size());
  };
  auto received = [](Mailslot& reader) {
    std::vector<std::string> texts;
    MailslotMessage message;
    while (reader.Read(&message, 0) == Mailslot::ReadResult::kMessage)
      texts.push_back(message.data);
    return texts;
  };
  // The second round comes back to targets whose connections had to make room for others, and each
  // reader must still get both texts in order.
  constexpr int kTargets = 70;  // more than are kept
  std::vector<std::unique_ptr<Mailslot>> readers;
  for (int i = 0; i < kTargets; ++i) readers.push_back(CreateReader(name(i)));
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kTargets; ++i) ASSERT_TRUE(send(i, std::to_string(round) + ":" + name(i)));
  for (int i = 0; i < kTargets; ++i)
    EXPECT_EQ(received(*readers[i]), (std::vector<std::string>{"0:" + name(i), "1:" + name(i)}));

  // The old reader goes before the new one takes its name, so the connection kept from the rounds
  // above leads nowhere and has to be replaced by a fresh one.
  readers[69].reset();
  readers[69] = CreateReader(name(69));
  ASSERT_TRUE(send(69, "to the new reader"));
  EXPECT_EQ(received(*readers[69]), std::vector<std::string>{"to the new reader"});

  {
    // While this object lives, the same short name stands for a reader in another directory.
    // Afterwards the first directory holds again, so a connection may not be picked by the short
    // name alone.
    test::TempTree elsewhere;  // another runtime directory
    auto there = CreateReader(name(68));
    ASSERT_TRUE(send(68, "there"));
    EXPECT_EQ(received(*there), std::vector<std::string>{"there"});
  }
  ASSERT_TRUE(send(68, "here again"));
  EXPECT_EQ(received(*readers[68]), std::vector<std::string>{"here again"});
}

TEST_F(WriteSlotTest, AMissingReaderIsTriedWithTheRetryCountAndPausesThenFails) {
  InstantPauses();
  // Four pauses lie between five attempts. Each pair is the two values handed to the pause source,
  // and data uses much shorter ones than text.
  const std::vector<std::pair<uint32_t, uint32_t>> textPauses(4, {72, 171});
  const std::vector<std::pair<uint32_t, uint32_t>> dataPauses(4, {2, 43});
  EXPECT_FALSE(WriteSlotText("nobody", "hello"));
  EXPECT_EQ(Pauses(), textPauses);
  ClearPauses();
  EXPECT_FALSE(WriteSlotData("nobody", "", "data", 4));
  EXPECT_EQ(Pauses(), dataPauses);

  ClearPauses();
  // With nothing to carry there is one attempt and so no pause. The scope below allows two
  // attempts, which adds the single pause counted at the end.
  EXPECT_FALSE(WriteSlotText("nobody", "")) << "an empty text is tried once";
  EXPECT_FALSE(WriteSlotData("nobody", "prefix", nullptr, 0)) << "no data bytes: once";
  {
    WriteRetryScope goodbye(2);
    EXPECT_FALSE(WriteSlotText("nobody", "EXIT"));
  }
  EXPECT_EQ(Pauses().size(), 1u);

  ClearPauses();
  TApplication::Instance().Terminate();
  // Termination cuts the attempts to one even for a text with content, so closing down is not held
  // up by a reader that is gone.
  EXPECT_FALSE(WriteSlotText("nobody", "while terminating"));
  TApplication::Instance().ResetTerminated();
  EXPECT_TRUE(Pauses().empty()) << "one attempt while the application terminates";
}

TEST_F(WriteSlotTest, AFullQueueMakesTheSenderRetryAndGiveUpWithoutBlocking) {
  InstantPauses();
  auto reader = CreateReader("busy");
  // The loop ends at the first write that fails; the bound only keeps it from running on if the
  // queue never fills.
  int sent = 0;
  while (WriteSlotText("busy", "m") && sent < 100000) ++sent;
  ASSERT_LT(sent, 100000);
  // A full queue is treated differently from a missing reader: a single pause of fixed length, the
  // same for text and data, and not four.
  const std::vector<std::pair<uint32_t, uint32_t>> patience{
      {kFullQueuePatienceMs, kFullQueuePatienceMs}};
  EXPECT_EQ(Pauses(), patience) << "the piece waited for room, then gave up";
  ClearPauses();
  EXPECT_FALSE(WriteSlotData("busy", "", "d", 1));
  EXPECT_EQ(Pauses(), patience);

  MailslotMessage first;
  // Taking one message out makes room for exactly the write that follows.
  ASSERT_EQ(reader->Read(&first), Mailslot::ReadResult::kMessage);
  EXPECT_TRUE(WriteSlotText("busy", "room again"));
}

TEST_F(WriteSlotTest, AReaderThatComesLateIsReachedByTheRetries) {
  std::unique_ptr<Mailslot> reader;
  // The reader is created only inside the first pause, so the first attempt must have failed and a
  // later one delivered the text.
  SetRetryPauseSource([&](uint32_t, uint32_t) {
    if (!reader) reader = CreateReader("late");
    return 0u;
  });
  EXPECT_TRUE(WriteSlotText("late", "made it"));
  EXPECT_EQ(Assemble(ReadAll(*reader)), std::vector<std::string>{"made it"});
}

TEST(MailPieceAssembler, PiecesOfTwoSendersStayApart) {
  MailPieceAssembler assembler;
  std::string message;
  using R = MailPieceAssembler::Result;
  EXPECT_EQ(assembler.Add(1, "+A1", 0, &message), R::kKept);
  EXPECT_EQ(assembler.Add(2, "+B1", 0, &message), R::kKept);
  EXPECT_EQ(assembler.Add(1, "+A2", 0, &message), R::kKept);
  // An unmarked piece under a new id is a whole message by itself and leaves the two unfinished
  // ones alone.
  EXPECT_EQ(assembler.Add(3, "whole", 0, &message), R::kComplete);
  EXPECT_EQ(message, "whole");
  EXPECT_EQ(assembler.Add(2, "B2", 0, &message), R::kComplete);
  EXPECT_EQ(message, "B1B2");
  // An empty piece is a valid ending: it adds no bytes but completes "A1A2".
  EXPECT_EQ(assembler.Add(1, "", 0, &message), R::kComplete);
  EXPECT_EQ(message, "A1A2");
  EXPECT_EQ(assembler.PendingCount(), 0u);
}

TEST(MailPieceAssembler, OverlongAndAbandonedMessagesAreDroppedWhole) {
  // The limits are 10 bytes of content and an age of 1000. The first piece holds 6 bytes and the
  // second would make 12, so the message is given up there.
  MailPieceAssembler assembler(10, 1000);
  std::string message;
  using R = MailPieceAssembler::Result;
  EXPECT_EQ(assembler.Add(1, "+123456", 0, &message), R::kKept);
  EXPECT_EQ(assembler.Add(1, "+789012", 0, &message), R::kTooLong);
  EXPECT_EQ(assembler.Add(1, "+more", 0, &message), R::kSkipped);
  // The unmarked piece ends the skipping as well, so the next message under the same id is taken
  // normally.
  EXPECT_EQ(assembler.Add(1, "end", 0, &message), R::kSkipped) << "no tail delivered";
  EXPECT_EQ(assembler.Add(1, "next", 0, &message), R::kComplete);

  EXPECT_EQ(assembler.Add(2, "+left", 0, &message), R::kKept);
  EXPECT_EQ(assembler.DropStale(500), 0u);
  // The piece added at 0 is kept at 500 and dropped at 1500, when it is older than 1000. The later
  // "done" then stands alone and is not joined to "left".
  EXPECT_EQ(assembler.DropStale(1500), 1u);
  EXPECT_EQ(assembler.Add(2, "done", 1600, &message), R::kComplete);
  EXPECT_EQ(message, "done");
}

}  // namespace
}  // namespace tralvo
