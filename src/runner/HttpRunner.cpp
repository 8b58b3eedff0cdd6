/*
 * Answers HTTP requests either by running the RequestRunner or by sending a static file, as the
 * request path decides. The constructor sets the limits and installs the handlers; Bind must then
 * succeed before Serve, which blocks in the listening loop until Stop. Requests are handled on
 * worker threads that share the runner and its configuration by reference, while the spool
 * directory and the form belong to one request. The header limits are checked first, then the path
 * is mapped, and a posted body is collected before the runner is called.
 */
#include "runner/HttpRunner.h"

#include <httplib.h>

#include "base/InfoLog.h"
#include "base/TextUtil.h"
#include "runner/ConfinedFiles.h"
#include "runner/FormDecoding.h"
#include "runner/HttpConnection.h"

namespace tralvo {
namespace {

// A connection holds its worker while it is open, idle waits included, so this is also the number
// of connections served at the same time; more of them queue.
constexpr size_t kWorkerThreads = 64;
// Bounds each single receive, not the whole request: a slow body may take longer as long as data
// keeps coming.
constexpr time_t kReadTimeoutSeconds = 10;
constexpr time_t kWriteTimeoutSeconds = 10;
// How long an idle connection may keep its worker before it is closed.
constexpr time_t kKeepAliveSeconds = 5;
// Requests served on one connection before the library closes it. Its
// default of 5 makes a busy client connect again every fifth request (accept,
// handshake, a turn through the thread pool); a bound stays so that a worker
// held by one busy client is handed to the waiting connections now and then.
constexpr size_t kRequestsPerConnection = 100;

// Taken from the raw target, so escapes stay encoded: "/x?a=%26" gives "a=%26". Only the first "?"
// splits.
std::string RawQuery(const httplib::Request& request) {
  const size_t question = request.target.find('?');
  return question == std::string::npos ? std::string() : request.target.substr(question + 1);
}

HttpRequestFacts FactsOf(const httplib::Request& request, const RunnerConfig& config,
                         const std::string& pathInfo) {
  HttpRequestFacts facts;
  facts.method = request.method;
  facts.protocol = request.version;
  facts.scriptPath = config.scriptPath;
  facts.pathInfo = pathInfo;
  facts.queryString = RawQuery(request);
  facts.serverName = request.local_addr;
  facts.serverPort = std::to_string(request.local_port);
  facts.remoteAddress = request.remote_addr;
  facts.serverSoftware = config.serverSoftware;
  facts.contentType = request.get_header_value("Content-Type");
  // A handler with a content reader is called before the body is read, so this is 0 there; the
  // handler puts in the real size after reading a body that is not multipart.
  facts.contentLength = request.body.size();
  facts.headers.reserve(request.headers.size());
  for (const auto& [name, value] : request.headers) {
    // httplib adds these for its own bookkeeping; they were not sent.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT")
      continue;
    facts.headers.emplace_back(name, value);
  }
  facts.gmtOffsetSeconds = LocalGmtOffsetSeconds();
  return facts;
}

// What set_content does, but the body moves over instead of being copied.
void SetBody(std::string body, const std::string& contentType, httplib::Response& out) {
  out.body = std::move(body);
  // The headers are a multimap and set_header adds to them, so without the erase the response
  // could carry two content types.
  out.headers.erase("Content-Type");
  out.set_header("Content-Type", contentType);
}

void Answer(RunnerResponse response, httplib::Response& out) {
  out.status = response.status;
  for (const auto& [name, value] : response.headers) out.set_header(name, value);
  if (!response.location.empty()) out.set_header("Location", response.location);
  // Comes after the header loop on purpose: SetBody replaces a Content-Type that the loop may have
  // added.
  SetBody(std::move(response.body),
          response.contentType.empty() ? "text/html" : response.contentType, out);
}

void AnswerPage(int status, std::string_view message, httplib::Response& out) {
  Answer(PlainPage(status, message), out);
}

// Reads a multipart body part by part into the form; uploads go straight
// to their spool files.
bool ReadMultipart(const httplib::ContentReader& reader, FormCollector& form, int* status) {
  // The library reports where a part starts but not where it ends, so kind remembers what is being
  // received until the next part or the end of the body.
  enum class Kind { kNone, kField, kUpload } kind = Kind::kNone;
  std::string fieldName;
  std::string fieldValue;
  bool failed = false;
  const auto finishPart = [&] {
    // After a failure no further field is added, but an open upload is still ended below.
    if (kind == Kind::kField && !failed) failed = !form.AddField(fieldName, fieldValue);
    if (kind == Kind::kUpload) form.EndUpload();
    kind = Kind::kNone;
  };
  // The first callback gets each part's header, the second its data in pieces; false from either
  // one stops the reading.
  const bool read = reader(
      [&](const httplib::MultipartFormData& part) {
        finishPart();
        if (failed) return false;
        // A file input left empty by the user arrives with an empty file name and is therefore
        // kept as an ordinary field.
        if (part.filename.empty()) {
          kind = Kind::kField;
          fieldName = part.name;
          fieldValue.clear();
          return true;
        }
        kind = Kind::kUpload;
        failed = !form.BeginUpload(part.name, part.filename, part.content_type);
        // Keeps finishPart from ending an upload that did not begin.
        if (failed) kind = Kind::kNone;
        return !failed;
      },
      [&](const char* data, size_t length) {
        if (kind == Kind::kField) {
          fieldValue.append(data, length);
        } else if (kind == Kind::kUpload) {
          failed = !form.AppendUpload(std::string_view(data, length));
        }
        return !failed;
      });
  // The last part has no successor to finish it. This also ends an upload whose body broke off.
  finishPart();
  // Set only when the form refused something. A broken read leaves the status at 0, and the caller
  // chooses one.
  if (failed) *status = form.LimitExceeded() ? 413 : 500;
  return read && !failed;
}

}  // namespace

// With the script path "/app/run", "/app/run/list" is dynamic with the path info "/list", and
// "/app/run" is dynamic with none. "/app/runner" is static, because the prefix must end at a "/"
// or at the end of the path.
PathMapping MapRequestPath(std::string_view path, std::string_view scriptPath) {
  PathMapping mapping;
  // The bare root is dynamic even when no script path is configured.
  if (path.empty() || path == "/") {
    mapping.dynamic = true;
    return mapping;
  }
  if (!scriptPath.empty() && path.substr(0, scriptPath.size()) == scriptPath &&
      (path.size() == scriptPath.size() || path[scriptPath.size()] == '/')) {
    mapping.dynamic = true;
    mapping.pathInfo = std::string(path.substr(scriptPath.size()));
  }
  return mapping;
}

HttpRunner::HttpRunner(RequestRunner& runner)
    : runner_(runner), server_(std::make_unique<HttpConnectionServer>()) {
  const RunnerLimits& limits = runner_.Config().limits;
  // The library takes ownership of the pool it gets here.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server_->set_payload_max_length(limits.maxBodyBytes);
  server_->set_read_timeout(kReadTimeoutSeconds, 0);
  server_->set_write_timeout(kWriteTimeoutSeconds, 0);
  server_->set_keep_alive_timeout(kKeepAliveSeconds);
  server_->set_keep_alive_max_count(kRequestsPerConnection);
  // The library writes the head and the body of a response apart; with
  // Nagle's algorithm the body then waits for the client's delayed ACK
  // (up to 40 ms) on every request of a kept-alive connection.
  server_->set_tcp_nodelay(true);
  InstallHandlers();
}

HttpRunner::~HttpRunner() {
  Stop();
}

// Writes *error only on failure, so the pointer must be valid. Port 0 lets the system choose a
// free port, which port_ then holds.
bool HttpRunner::Bind(const std::string& host, int port, std::string* error) {
  if (port == 0) {
    port_ = server_->bind_to_any_port(host);
    if (port_ > 0) return true;
  } else if (server_->bind_to_port(host, port)) {
    port_ = port;
    return true;
  }
  *error = "cannot listen on " + host + ":" + std::to_string(port);
  return false;
}

void HttpRunner::Serve() {
  server_->listen_after_bind();
}

void HttpRunner::Stop() {
  // Acts only while the listening loop runs, so the destructor's call after an explicit Stop does
  // nothing.
  if (server_ && server_->is_running()) server_->stop();
}

void HttpRunner::InstallHandlers() {
  // The handlers keep this reference, so the runner and its configuration must outlive the server.
  const RunnerConfig& config = runner_.Config();

  // Runs before routing and before the body is read, so a request with oversized headers costs no
  // body transfer.
  server_->set_pre_routing_handler(
      [&config](const httplib::Request& request, httplib::Response& response) {
        size_t bytes = 0;
        // The 4 stands for ": " and the line end: "Host: a" counts as 4 + 1 + 4 = 9 bytes.
        for (const auto& [name, value] : request.headers) bytes += name.size() + value.size() + 4;
        // The count allows for the four address entries the library adds, the same ones FactsOf
        // leaves out: a limit of 100 lets 104 entries pass.
        if (request.headers.size() > config.limits.maxHeaderCount + 4 ||
            bytes > config.limits.maxHeaderBytes) {
          AnswerPage(431, "The request headers are too large.", response);
          // The body has not been read here, so the client is told not to send another request on
          // this connection.
          response.set_header("Connection", "close");
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });

  server_->set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
        // The details go to the log only; the client sees a general message.
        try {
          if (failure) std::rethrow_exception(failure);
        } catch (const std::exception& error) {
          WriteInfoLog(std::string("HTTP runner: ") + error.what());
        } catch (...) {
        }
        AnswerPage(500, "The request failed.", response);
      });

  server_->set_error_handler([](const httplib::Request&, httplib::Response& response) {
    // The library calls this for error statuses, those set by AnswerPage included; the test keeps
    // a page that is already written.
    if (response.body.empty())
      AnswerPage(response.status, "The request cannot be served.", response);
  });

  // Shared by all methods; a null reader means that no body is to be read.
  const auto dynamicOrStatic = [this, &config](const httplib::Request& request,
                                               httplib::Response& response,
                                               const httplib::ContentReader* reader) {
    const PathMapping mapping = MapRequestPath(request.path, config.scriptPath);
    if (!mapping.dynamic) {
      if (request.method != "GET" && request.method != "HEAD") {
        AnswerPage(405, "Only GET and HEAD reach static files.", response);
        return;
      }
      // The library has already percent-decoded request.path, as ConfinedFile expects. A file that
      // is missing, outside the root, not regular or too large gets the same 404, so the answer
      // does not tell these cases apart.
      const std::optional<std::string> file = ConfinedFile(config.documentRoot, request.path);
      std::optional<std::string> content;
      if (file) content = ReadWholeFile(*file, kLargestSentFile);
      if (!content) {
        AnswerPage(404, "There is no such page.", response);
        return;
      }
      SetBody(std::move(*content), ContentTypeOf(*file), response);
      return;
    }
    // Declared before the form, which keeps a reference to it, and alive until Run has returned,
    // because the form's lines name files in this spool.
    SpoolDirectory spool(config.spoolDirectory);
    FormCollector form(spool, config.limits);
    HttpRequestFacts facts = FactsOf(request, config, mapping.pathInfo);
    if (reader != nullptr) {
      int status = 0;
      std::string error;
      bool read = false;
      if (request.is_multipart_form_data()) {
        read = ReadMultipart(*reader, form, &status);
      } else {
        std::string body;
        // Accepts every piece; the payload limit set in the constructor bounds the body.
        read = (*reader)([&body](const char* data, size_t length) {
          body.append(data, length);
          return true;
        });
        if (read) {
          facts.contentLength = body.size();
          read =
              CollectBody(facts.contentType, body, form, config.limits.maxFields, &status, &error);
        }
      }
      if (!read) {
        // The library puts 413 into the response itself when a body exceeds the payload limit. The
        // local status is then still 0 and would turn into 400.
        if (response.status == 413) status = 413;
        AnswerPage(status != 0 ? status : 400, "The request body cannot be read.", response);
        response.set_header("Connection", "close");
        return;
      }
    }
    Answer(runner_.Run(std::move(facts), form.Content(), spool), response);
  };

  const std::string everything = ".*";
  // The pattern matches every path, so the choice between program and file is made in the shared
  // lambda. The library sends HEAD requests through the Get handlers too.
  server_->Get(everything,
               [dynamicOrStatic](const httplib::Request& request, httplib::Response& response) {
                 dynamicOrStatic(request, response, nullptr);
               });
  // The reader is passed by address and is used only during this call.
  const auto withBody = [dynamicOrStatic](const httplib::Request& request,
                                          httplib::Response& response,
                                          const httplib::ContentReader& reader) {
    dynamicOrStatic(request, response, &reader);
  };
  server_->Post(everything, withBody);
  server_->Put(everything, withBody);
  server_->Patch(everything, withBody);
  server_->Delete(everything, withBody);
}

}  // namespace tralvo
