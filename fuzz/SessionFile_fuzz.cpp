// Session files of any bytes: the record and the stream reader meet every
// input with a result, never a fault or an endless loop. A stream that
// reads back is written again, and that writing reads back to the same
// bytes. The corpus in corpus/session/ was written by the stream writer.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sessions/SessionFile.h"
#include "sessions/StreamTestClasses.h"
#include "sessions/TReader.h"
#include "sessions/TWriter.h"

using namespace tralvo;
using namespace tralvo::test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterStreamTestClasses(), true);
  (void)registered;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  auto session = MakeComponent<TTestSession>();
  const ReadResult read = ReadSessionRecord(bytes, *session);
  // The same bytes as a bare stream reach the reader even when the header is gone.
  auto bare = MakeComponent<TTestSession>();
  (void)ReadComponentStream(bytes, *bare);

  if (read.ok) {
    const std::string record = BuildSessionRecord(*session);
    auto again = MakeComponent<TTestSession>();
    const ReadResult reread = ReadSessionRecord(record, *again);
    if (!reread.ok || BuildSessionRecord(*again) != record) std::abort();
  }
  return 0;
}
