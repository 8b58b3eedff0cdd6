// Query strings of any bytes: the split never fails, and what it gives
// keeps the rules the session choice relies on.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "sessions/QueryString.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view query(reinterpret_cast<const char*>(data), size);
  const tralvo::QueryFields fields = tralvo::ParseQueryString(query, "DEFAPP");

  // The session field is empty or a decimal number of at most 32 bits, and
  // a request without a positive number asks for a new session.
  const std::optional<int64_t> number = tralvo::SessionNumberOf(fields.sessionText);
  Check(fields.sessionText.empty() ||
        (number && *number >= 0 && std::to_string(*number) == fields.sessionText));
  if (!number || *number <= 0) Check(fields.newSession);

  // The normalised text reads back to the same fields.
  const tralvo::QueryFields again = tralvo::ParseQueryString(fields.Normalised(), "DEFAPP");
  if (!fields.appId.empty() && !fields.sessionText.empty()) {
    Check(again.pageId == fields.pageId);
    Check(again.sessionText == fields.sessionText);
  }
  return 0;
}
