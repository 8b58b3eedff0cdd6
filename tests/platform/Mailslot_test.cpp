/*
 * Tests the mailslot's reader and writer ends, which exchange datagrams over Unix domain sockets
 * named by files in the runtime directory. A name is turned into a socket path, a reader created
 * on it owns the file, and writers open the same name and send messages that carry an id. The
 * tests follow messages through that path and then cover its limits: long names, overlong or
 * malformed datagrams, full queues, and readers that have gone. The reader must exist before a
 * writer opens its name.
 */
#include "platform/Mailslot.h"

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/Directories.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

// The tree is a fixture member, so it outlives the readers and writers declared in a test body.
// They are destroyed while its directories still exist.
class MailslotTest : public ::testing::Test {
 protected:
  // A failure is recorded with its reason but does not end the test, and the result is then null.
  // A test that goes on to use the pointer should assert it first.
  std::unique_ptr<Mailslot> Create(const std::string& name, size_t maxSize = 49152) {
    std::string error;
    auto slot = Mailslot::Create(name, maxSize, 200, &error);
    EXPECT_TRUE(slot) << error;
    return slot;
  }
  std::unique_ptr<MailslotWriter> Open(const std::string& name) {
    std::string error;
    auto writer = MailslotWriter::Open(name, &error);
    EXPECT_TRUE(writer) << error;
    return writer;
  }
  std::string Directory() { return RuntimeDirectory() + "/mailslot/"; }

  test::TempTree tree_;
};

// The mailslot prefix is removed whatever its case, and the rest is put in lower case and escaped.
// For "..\..\etc" the first dot becomes %2E and each backslash %5C, giving "%2E.%5C..%5Cetc": a
// single file name that cannot climb out of the directory.
TEST_F(MailslotTest, NamesMapToEscapedLowerCaseFilesInsideTheMailslotDirectory) {
  const struct {
    const char* name;
    const char* file;
  } cases[] = {
      {"\\\\.\\mailslot\\WebApp.42", "webapp.42"},
      {"WebApp.42", "webapp.42"},
      {"\\\\.\\MAILSLOT\\Tralvo", "tralvo"},
      {"\\\\.\\mailslot\\..\\..\\etc", "%2E.%5C..%5Cetc"},
      {"../x/y", "%2E.%2Fx%2Fy"},
      {"Tralvo.Admin", "tralvo.admin"},
  };
  for (const auto& c : cases) EXPECT_EQ(MailslotPath(c.name), Directory() + c.file) << c.name;
  // The prefix alone leaves an empty name, which is refused by an exception just as "" is.
  EXPECT_THROW(MailslotPath("\\\\.\\mailslot\\"), std::runtime_error);
  EXPECT_THROW(MailslotPath(""), std::runtime_error);
}

TEST_F(MailslotTest, LongNamesAreShortenedToDistinctSocketAddresses) {
  // The two names differ only in their last character, so simply cutting them to length would give
  // both the same socket.
  const std::string a = MailslotPath(std::string(300, 'a') + "1");
  const std::string b = MailslotPath(std::string(300, 'a') + "2");
  EXPECT_NE(a, b);
  // Strictly less, because the terminating zero must fit into sun_path as well.
  EXPECT_LT(a.size(), sizeof(sockaddr_un::sun_path));
  auto reader = Create(std::string(300, 'a') + "1");
  // Upper case opens what lower case created, so for long names too the case must be folded before
  // the shortening.
  auto writer = Open(std::string(300, 'A') + "1");
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->Write(7, {"long"}), MailslotWriter::WriteResult::kWritten);
  MailslotMessage message;
  EXPECT_EQ(reader->Read(&message), Mailslot::ReadResult::kMessage);
  EXPECT_EQ(message.data, "long");
}

TEST_F(MailslotTest, MessagesArriveWholeInOrderWithTheirIdsAndCanBeCounted) {
  auto reader = Create("\\\\.\\mailslot\\Box");
  auto writer = Open("box");
  ASSERT_TRUE(reader && writer);
  EXPECT_EQ(reader->WaitingMessageCount(), 0);
  // The id needs more than 32 bits, so an upper half lost on the way would show. The three pieces
  // arrive joined as one message, "+first part".
  EXPECT_EQ(writer->Write(0x100000001ull, {"+", "first ", "part"}),
            MailslotWriter::WriteResult::kWritten);
  // An empty list still sends a message, which is counted and read with its id and empty data.
  EXPECT_EQ(writer->Write(2, {}), MailslotWriter::WriteResult::kWritten);
  // Exactly the maximum given by Create's default, so the limit itself is still allowed.
  EXPECT_EQ(writer->Write(3, {std::string(49152, 'x')}), MailslotWriter::WriteResult::kWritten);
  EXPECT_EQ(reader->WaitingMessageCount(), 3);
  EXPECT_EQ(reader->WaitingMessageCount(), 3) << "counting takes nothing away";

  MailslotMessage message;
  ASSERT_EQ(reader->Read(&message), Mailslot::ReadResult::kMessage);
  EXPECT_EQ(message.messageId, 0x100000001ull);
  EXPECT_EQ(message.data, "+first part");
  ASSERT_EQ(reader->Read(&message), Mailslot::ReadResult::kMessage);
  EXPECT_EQ(message.messageId, 2u);
  EXPECT_EQ(message.data, "");
  ASSERT_EQ(reader->Read(&message), Mailslot::ReadResult::kMessage);
  EXPECT_EQ(message.data.size(), 49152u);
  EXPECT_EQ(reader->Read(&message, 20), Mailslot::ReadResult::kTimedOut);
}

// The hub routes by what each process has not read yet.
TEST_F(MailslotTest, AWriterSeesWhatTheReaderHasNotTakenYet) {
  auto reader = Create("queue");
  auto writer = Open("queue");
  auto other = Open("queue");
  ASSERT_TRUE(reader && writer && other);
  EXPECT_EQ(writer->UnreadBytes(), 0u);
  ASSERT_EQ(writer->Write(1, {std::string(1000, 'a')}), MailslotWriter::WriteResult::kWritten);
  ASSERT_EQ(writer->Write(2, {std::string(1000, 'b')}), MailslotWriter::WriteResult::kWritten);
  const size_t both = writer->UnreadBytes();
  // Only lower bounds are checked, as the count may be larger than the message data alone.
  EXPECT_GE(both, 2000u);
  EXPECT_EQ(other->UnreadBytes(), 0u) << "each connection counts its own sending";
  MailslotMessage message;
  ASSERT_EQ(reader->Read(&message), Mailslot::ReadResult::kMessage);
  const size_t one = writer->UnreadBytes();
  EXPECT_GE(one, 1000u);
  EXPECT_LT(one, both);
  ASSERT_EQ(reader->Read(&message), Mailslot::ReadResult::kMessage);
  EXPECT_EQ(writer->UnreadBytes(), 0u);
}

TEST_F(MailslotTest, OverlongAndHeaderlessDatagramsAreDroppedAndReadingGoesOn) {
  auto reader = Create("small", 16);
  auto writer = Open("small");
  ASSERT_TRUE(reader && writer);
  // The data is one byte over the reader's maximum of 16, yet the write succeeds. The limit is
  // applied by the reader.
  EXPECT_EQ(writer->Write(1, {std::string(17, 'x')}), MailslotWriter::WriteResult::kWritten);
  // A plain socket goes around MailslotWriter, so its five bytes arrive without the header that
  // the reader expects.
  const int raw = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, reader->Path().c_str());
  ASSERT_EQ(::sendto(raw, "hello", 5, 0, reinterpret_cast<sockaddr*>(&address), sizeof address), 5);
  ::close(raw);
  EXPECT_EQ(writer->Write(2, {"fits"}), MailslotWriter::WriteResult::kWritten);

  MailslotMessage message;
  // Each bad datagram uses up one Read, in order of arrival: first the overlong one, then the one
  // without a header, then the good message. A caller has to read again after kDropped.
  EXPECT_EQ(reader->Read(&message), Mailslot::ReadResult::kDropped);
  EXPECT_NE(reader->LastError().find("longer than the mailslot's maximum of 16"), std::string::npos)
      << reader->LastError();
  EXPECT_EQ(reader->Read(&message), Mailslot::ReadResult::kDropped);
  EXPECT_NE(reader->LastError().find("without a valid transport header"), std::string::npos);
  ASSERT_EQ(reader->Read(&message), Mailslot::ReadResult::kMessage);
  EXPECT_EQ(message.data, "fits");
}

TEST_F(MailslotTest, ALivingReaderKeepsItsNameAndADeadOnesFileIsReplaced) {
  auto reader = Create("owned");
  std::string error;
  // "OWNED" and "owned" map to the same file, so this asks for a name whose reader is alive.
  EXPECT_FALSE(Mailslot::Create("OWNED", 100, 100, &error));
  EXPECT_NE(error.find("exists already"), std::string::npos) << error;

  // A reader that died leaves its socket file behind.
  const std::string stalePath = MailslotPath("stale");
  // Binding creates the socket file and closing does not remove it, which leaves a file that
  // nobody listens on. A writer must report it as no mailslot, while a new reader may take its
  // place.
  const int dead = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, stalePath.c_str());
  ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(dead);
  EXPECT_FALSE(MailslotWriter::Open("stale", &error));
  EXPECT_NE(error.find("no such mailslot"), std::string::npos) << error;
  EXPECT_TRUE(Create("stale"));
}

TEST_F(MailslotTest, TheSocketFileGoesWithItsReaderAndOnlyTheAccountReachesIt) {
  std::string path;
  {
    auto reader = Create("gone");
    path = reader->Path();
    struct stat info {};
    ASSERT_EQ(::stat(Directory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask 077 selects the rights of group and others, which must all be off.
    EXPECT_EQ(info.st_mode & 077, 0u);
  }
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  std::string error;
  EXPECT_FALSE(MailslotWriter::Open("gone", &error));
}

TEST_F(MailslotTest, AWriterWhoseReaderWentAwayIsToldSo) {
  auto reader = Create("leaving");
  auto writer = Open("leaving");
  ASSERT_TRUE(writer);
  // The writer is already connected when the reader goes. Its next write must report kGone, which
  // differs from the kFull of a queue that may drain later.
  reader.reset();
  EXPECT_EQ(writer->Write(1, {"late"}), MailslotWriter::WriteResult::kGone);
}

TEST_F(MailslotTest, AFullQueueRefusesWithoutBlockingUntilTheReaderTakesOne) {
  auto reader = Create("full");
  auto writer = Open("full");
  ASSERT_TRUE(reader && writer);
  int written = 0;
  MailslotWriter::WriteResult result;
  // The bound keeps the loop from running forever if the queue never fills. The last result is
  // then still kWritten, and the assertion below fails.
  while ((result = writer->Write(1, {"x"})) == MailslotWriter::WriteResult::kWritten &&
         written < 100000)
    ++written;
  ASSERT_EQ(result, MailslotWriter::WriteResult::kFull) << "after " << written;
  // A wait of 0 only asks and returns at once. After one message has been read, the same question
  // must be answered with true.
  EXPECT_FALSE(writer->WaitForRoom(0));
  MailslotMessage message;
  ASSERT_EQ(reader->Read(&message), Mailslot::ReadResult::kMessage);
  EXPECT_TRUE(writer->WaitForRoom(1000));
  EXPECT_EQ(writer->Write(1, {"x"}), MailslotWriter::WriteResult::kWritten);
}

TEST(MailslotMessageId, IdsCarryTheProcessAndNeverRepeat) {
  const uint64_t a = NewMailslotMessageId();
  const uint64_t b = NewMailslotMessageId();
  EXPECT_NE(a, b);
  // The upper 32 bits of an id hold the process number, so ids made by processes with different
  // numbers cannot be equal.
  EXPECT_EQ(a >> 32, static_cast<uint64_t>(::getpid()));
}

}  // namespace
}  // namespace tralvo
