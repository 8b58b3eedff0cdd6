// What both runners (the HTTP runner of the hub and the CGI runner) take
// from the hub file and the runner settings block: where static files and
// spool files live, the script path, the default AppID, the request
// time-out, the message pages, and the limits on hostile requests. Hub
// keys: docs/formats/hub.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tralvo {

struct RunnerLimits {
  size_t maxBodyBytes = size_t{64} << 20;  // hub key HttpMaxBody
  size_t maxHeaderBytes = 32 * 1024;       // names and values of all request headers
  size_t maxHeaderCount = 100;
  size_t maxFields = 10000;           // posted fields and parts of one request
  size_t maxInlineValue = 16 * 1024;  // longer values go to Form External files
  size_t maxUploads = 100;
};

struct RunnerConfig {
  std::string documentRoot;            // static files; empty: none are served
  std::string spoolDirectory;          // Form External files, uploads, content files
  std::string scriptPath = "/tralvo";  // the URL path of dynamic pages
  std::string defaultAppId;
  std::string serverSoftware = "Tralvo/2.17";
  std::string administrator;
  std::string timeoutPage;  // runner settings: page when the hub times out
  std::string noHubPage;    // runner settings: page when no hub answers
  uint32_t timeoutMs = 45000;
  bool outputFiles = false;  // responses through an output file instead of the mailslot
  RunnerLimits limits;
};

using HubValueReader = std::function<std::string(std::string_view name)>;

// Builds the configuration from hub values (read through `hubValue`) and
// the runner settings block. Relative DocumentRoot and ExternalsDir values
// are taken relative to hubDirectory. Missing values take the defaults above
// (the spool directory: the temporary directory).
RunnerConfig RunnerConfigFrom(const HubValueReader& hubValue, std::string_view hubDirectory);

// Loads the hub file through the hub information (as the application
// processes do) and builds the configuration from it. *error holds a
// warning when the hub file could not be read (the defaults then apply).
RunnerConfig LoadRunnerConfig(std::string* error);

}  // namespace tralvo
