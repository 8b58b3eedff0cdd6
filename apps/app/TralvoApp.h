// tralvo-app's main routine, apart from main() so that tests can run it in
// their own process:
//
//   tralvo-app [switches]                serves the mailslot until the hub's
//                                        TERMINATE or SIGTERM / SIGINT
//   tralvo-app --render FILE [--session N] [switches]
//                                        serves one request description
//                                        and prints the HTTP response
//
// Exit codes: 0 served (or a response was printed, whatever its status);
// 2 bad command line; 3 the request file cannot be read; 4 the hub file or
// the application configuration cannot be found or loaded; 5 no response
// came out. Every failure writes one line on standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tralvo {

inline constexpr const char* kServedAppId = "Ostrel0417";

enum class AppExit {
  kServed = 0,
  kUsage = 2,
  kRequestUnreadable = 3,
  kNoConfiguration = 4,
  kNoResponse = 5
};

struct AppCommandLine {
  std::optional<std::string> renderFile;
  std::optional<int64_t> session;
  std::vector<std::string> frameworkArguments;  // everything else (switches, NoHub)
};

// Parses our own options; throws std::invalid_argument with the message
// for a bad one.
AppCommandLine ParseAppCommandLine(const std::vector<std::string>& arguments);

// The request message that the hub would send for a request description:
// the query string of its CGI section keeps a positive session number; else
// it gets the number of the first valid "Session" cookie, else "!" +
// `session` (a fresh number with the new-session mark). `requestFile`, the
// file the description came from, is the request's input name.
std::string RenderRequestMessage(const std::string& description, const std::string& requestFile,
                                 const std::string& outputFile, int64_t session);

// The whole program. argv as main() got it.
int RunTralvoApp(int argc, char** argv);

}  // namespace tralvo
