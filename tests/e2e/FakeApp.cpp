// A small stand-in for tralvo-app in the end-to-end tests: it speaks the
// documented messages (hello, status every 1.5 s, goodbye), returns a
// request without a session number to the hub unchanged, and answers the
// others through the output mailslot or an output file. Page ids steer it:
//   DIE       ends the process in the middle of the request
//   SLOW      answers after 3 seconds
//   SENDFILE  answers "SENDFILE: " + the command
//   HANDLE    puts a "HANDLE: session=pid" line in front
//   anything  a text page with the process id, the command line and the
//             request description
// Commands: TERMINATE, SUSPEND, RESUME. AppID: $FAKE_APP_ID, else Ostrel0417.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "hub/HubMessages.h"
#include "hub/RouteQuery.h"
#include "hublink/MailPieceAssembler.h"
#include "hublink/apicall.h"
#include "platform/Mailslot.h"
#include "platform/TApplication.h"
#include "platform/TickCount.h"

using namespace tralvo;

namespace {

const std::string kHandle = std::to_string(::getpid());
int64_t calls = 0;
bool active = true;

void SendStatus(const std::string& appId) {
  WriteToHub("CMD|FAKEAPP|" + kHandle + "|" + appId + "|0|" + std::to_string(calls) + "|" +
             (active ? "0" : "-1") + "|0|0|0\r\n");
}

void Answer(const RequestLine& line, const std::string& response) {
  if (line.outputName.find("\\mailslot\\") != std::string::npos) {
    WriteSlotData(line.outputName, "", response.data(), response.size());
    return;
  }
  FILE* file = std::fopen(line.outputName.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(response.data(), 1, response.size(), file);
  std::fclose(file);
  WriteSlotText(line.inputName, ".");
}

void ServeRequest(const std::string& message) {
  const std::optional<RequestLine> line = ParseRequestLine(message);
  if (!line) return;
  const RouteQuery query = ParseRouteQuery(line->commandLine, "");
  if (query.session <= 0) {
    WriteToHub(message);  // the hub gives it a session
    return;
  }
  ++calls;
  if (query.pageId == "DIE") ::_exit(3);
  if (query.pageId == "SLOW") std::this_thread::sleep_for(std::chrono::seconds(3));
  if (query.pageId == "SENDFILE") {
    Answer(*line, "SENDFILE: " + query.command);
    return;
  }
  const std::string body = std::string(active ? "" : "suspended\n") + "pid=" + kHandle +
                           "\nquery=" + line->commandLine + "\n" + line->description;
  std::string response = "HTTP/1.0 200 OK\r\nContent-type: text/plain\r\nX-Fake: " + kHandle +
                         "\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  if (query.pageId == "HANDLE")
    response = "HANDLE: " + std::to_string(query.session) + "=" + kHandle + "\r\n" + response;
  Answer(*line, response);
}

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  TApplication::Instance();
  const char* configured = std::getenv("FAKE_APP_ID");
  const std::string appId = configured != nullptr ? configured : "Ostrel0417";
  std::string error;
  std::unique_ptr<Mailslot> mailslot =
      Mailslot::Create(ProcessMailslot(kHandle), kMailslotMaxMessageSize, 200, &error);
  if (!mailslot) {
    std::fprintf(stderr, "fake app: %s\n", error.c_str());
    return 1;
  }
  WriteToHub("CMD||" + kHandle + "|HELO");
  SendStatus(appId);
  MailPieceAssembler assembler;
  std::string message;
  uint64_t nextStatus = GetTickCount64() + 1500;
  for (;;) {
    uint64_t id = 0;
    std::string_view piece;
    if (mailslot->ReadView(&id, &piece, 200) == Mailslot::ReadResult::kMessage &&
        assembler.Add(id, piece, GetTickCount64(), &message) ==
            MailPieceAssembler::Result::kComplete &&
        !message.empty()) {
      const std::vector<std::string> fields = FirstLineFields(message);
      const std::string word = fields.size() > 1 ? fields[1] : "";
      if (fields.size() < 7 && word == "TERMINATE") {
        WriteToHub("CMD||" + kHandle + "|EXIT");
        return 0;
      } else if (fields.size() < 7 && (word == "SUSPEND" || word == "RESUME")) {
        active = word == "RESUME";
        SendStatus(appId);
      } else if (fields.size() >= 7) {
        ServeRequest(message);
      }
    }
    if (GetTickCount64() >= nextStatus) {
      nextStatus = GetTickCount64() + 1500;
      SendStatus(appId);
    }
  }
}
