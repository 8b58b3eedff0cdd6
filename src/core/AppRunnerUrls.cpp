// The runner URL parts of TWebBasicApp: where links to this application
// point, on live pages (from the request) and on static pages (from the
// hub configuration).
#include <string>

#include "base/TextUtil.h"
#include "core/WebBase.h"
#include "hubinfo/WebInfoU.h"
#include "platform/TickCount.h"
#include "server/cgiserv.h"

namespace tralvo {
namespace {

std::string HubValue(const TWebBasicInfo* info, std::string_view name) {
  return info != nullptr ? info->ReadHubValue(name) : std::string();
}

std::string WithoutTrailingSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::string WithTrailingSlash(std::string text) {
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

// The part after the last "\" or ":".
std::string AfterLastBackslashOrColon(const std::string& path) {
  const size_t at = path.find_last_of("\\:");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// The part after the last "/", "\" or ":".
std::string_view FileNamePart(std::string_view path) {
  const size_t at = path.find_last_of("/\\:");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

}  // namespace

bool TWebBasicApp::IsLivePage() const {
  if (!dynamicPage_) return false;
  const TWebPageInterface* page = CurrentPage();
  return page == nullptr || page->PageMode() != TWebPageMode::pmExport;
}

std::string TWebBasicApp::CgiExe() const {
  if (!IsUpdated()) return {};
  if (!IsLivePage()) return HubValue(WebInfo(), "Runner");
  const TWebServerCustom* server = RequestServer();
  std::string path = server != nullptr ? server->CGIExecutablePath() : std::string();
  // "/cgi-bin/tralvo.exe": everything up to the second "/" is the script
  // directory of the web server.
  if (const size_t first = path.find('/'); first != std::string::npos) {
    if (const size_t second = path.find('/', first + 1); second != std::string::npos)
      path.erase(0, second + 1);
  }
  return AfterLastBackslashOrColon(path);
}

std::string TWebBasicApp::CgiCaller() const {
  std::string caller;
  AssignCgiCaller(caller);
  return caller;
}

void TWebBasicApp::AssignCgiCaller(std::string& caller) const {
  filterMode_ = cgiUseFilter_;
  if (!IsLivePage()) {
    const TWebBasicInfo* info = WebInfo();
    if (info == nullptr || !info->IsUpdated()) {
      caller = "GetCgiCaller: webinfo not updated";
    } else if (filterMode_) {
      caller = "/";
    } else {
      std::string path = WithTrailingSlash(HubValue(info, "CgiPath")) + CgiExe();
      if (path.front() != '/') path.insert(0, "/");
      caller = CgiHTTP() + path;
    }
  } else if (TWebServerCustom* server = RequestServer(); server == nullptr) {
    caller = "[GetCgiCaller: WebServer not updated!]";
  } else {
    if (!server->IsUpdated()) server->Update();
    if (!server->IsUpdated()) {
      caller = "[GetCgiCaller: WebServer not updated!]";
    } else {
      const std::string& path = server->ExecutablePathText();
      if (path.empty() || path.front() != '/')
        caller.assign(FileNamePart(path));
      else if (filterMode_)
        caller = "/";
      else
        caller = path;
    }
  }
  // A runner path written "-..." marks a filter runner.
  if (!caller.empty() && caller.front() == '-') {
    filterMode_ = true;
    caller = "/";
  }
}

std::string TWebBasicApp::CgiHTTP() const {
  std::string url = cgiHttp_;
  if (url.empty() && IsUpdated() && !IsLivePage()) url = HubValue(WebInfo(), "CgiHttp");
  url = WithoutTrailingSlashes(std::move(url));
  if (url.empty()) {
    if (const TWebServerCustom* server = RequestServer()) url = server->CgiAddress();
  }
  if (url.empty() && IsUpdated()) url = WithoutTrailingSlashes(HubValue(WebInfo(), "CgiHttp"));
  return url;
}

std::string TWebBasicApp::CgiApp() const {
  std::string url;
  // Room for the caller and the AppID with its handle, so that it grows once.
  url.reserve(64 + theAppId_.size());
  AssignCgiApp(url);
  return url;
}

void TWebBasicApp::AssignCgiApp(std::string& url) const {
  if (!IsUpdated()) {
    url.clear();
    return;
  }
  AssignCgiCaller(url);
  if (filterMode_)
    url = "/";
  else
    url += '?';
  AppendAppID(url);
}

std::string TWebBasicApp::NewSessionUrl() const {
  if (!IsUpdated()) return {};
  const std::string caller = CgiCaller();
  // On static pages the caller is a whole URL already; the base goes in
  // front of a caller that is a path only.
  std::string url = caller.find("://") != std::string::npos ? std::string() : CgiHTTP();
  url += filterMode_ ? std::string("/") : caller + "?";
  if (cgiUseAppId_) url += "-" + GetAppID();
  url += urlDivider_ + defaults_->ValueOf("HomePage") + "::" + std::to_string(GetTickCount());
  return url;
}

}  // namespace tralvo
