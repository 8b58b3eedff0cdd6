/*
 * Answers typed questions about the current request from the lists the lower layers hold.
 * GetCgiValue picks the source and the fallbacks for each key, and CGIContentLength, CgiAddress
 * and SetStatus read through it, so they share its rules. Apart from the executable path, which is
 * cached until the next update, these answers are worked out anew at each call. The case of the
 * referer's scheme comes from a process-wide callback set through SetHttpUpperSource.
 */
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>

#include "base/TextUtil.h"
#include "server/WebDate.h"
#include "server/cgiserv.h"

namespace tralvo {

namespace {

// A local static is built on first use, so a source can be installed even while other files'
// globals are still being initialised.
THttpUpperSource& HttpUpperSource() {
  static THttpUpperSource source;
  return source;
}

// Seconds east of GMT of this process's time zone now.
long OwnGmtOffsetSeconds() {
  return LocalOffsetSeconds(std::time(nullptr));
}

// A decimal integer with an optional sign, blanks around ignored.
std::optional<long long> ParseInteger(std::string_view text) {
  text = TrimView(text);
  // from_chars takes a minus sign but rejects a plus, so the plus is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12" gives 12, while "12k", a lone "+" and a number too large
  // for long long give nullopt.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The format without its first " GMT", or failing that its first "GMT".
std::string WithoutGmt(std::string format) {
  // In the default format a quote stands between the blank and GMT, so the second search is the
  // one that hits. It leaves an empty pair of quotes, which FormatDateTime copies as nothing, and
  // TimeAt trims the blank before it.
  size_t at = format.find(" GMT");
  size_t length = 4;
  if (at == std::string::npos) {
    at = format.find("GMT");
    length = 3;
  }
  if (at != std::string::npos) format.erase(at, length);
  return format;
}

}  // namespace

void SetHttpUpperSource(THttpUpperSource source) {
  HttpUpperSource() = std::move(source);
}

bool IsListedPort(std::string_view list, std::string_view item) {
  item = TrimView(item);
  // Without this test a missing port would match the empty piece at the end of a list such as
  // "80,".
  if (item.empty()) return false;
  size_t start = 0;
  // The last piece sets start to size + 1, which ends the loop. For "80, 8080" the pieces compared
  // are "80" and "8080", so "808" is not found.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    if (TrimView(list.substr(start, end - start)) == item) return true;
    start = end + 1;
  }
  return false;
}

const ClassInfo& TWebServerCustom::StaticClass() {
  using C = TWebServerCustom;
  static const ClassInfo info =
      ClassBuilder<C>("TWebServerCustom", &TWebISAPIServer::StaticClass())
          .Property("HTTP", &C::HTTP, &C::SetHTTP, {.defaultValue = std::string("80")})
          .Property("HTTPS", &C::HTTPS, &C::SetHTTPS, {.defaultValue = std::string("443")})
          .Build();
  return info;
}

std::string TWebServerCustom::GetCgiValue(TCgiKey key) const {
  const TWebIniList& cgi = *CgiValues();
  auto raw = [&cgi](std::string_view name) { return cgi.ValueOf(name); };
  auto orElse = [&raw](std::string value, std::string_view fallback) {
    return value.empty() ? raw(fallback) : value;
  };
  switch (key) {
    case TCgiKey::Version:
      return orElse(raw(CgiKeyName(key)), kCgiGatewayInterface);
    case TCgiKey::ExecutablePath:
      return ExecutablePathText();
    case TCgiKey::Referer:
      return Referer();
    case TCgiKey::ServerName:
      return serverNameOverride_.empty() ? raw(CgiKeyName(key)) : serverNameOverride_;
    case TCgiKey::RemoteAddress:
      return orElse(raw(CgiKeyName(key)), kCgiRemoteAddr);
    case TCgiKey::RequestProtocol: {
      std::string protocol = orElse(raw(CgiKeyName(key)), kCgiServerProtocol);
      return protocol.empty() ? std::string(kDefaultRequestProtocol) : protocol;
    }
    case TCgiKey::AuthenticatedUsername:
      return CGIAuthenticatedUsername();
    case TCgiKey::AuthenticatedPassword:
      return CGIAuthenticatedPassword();
    case TCgiKey::AuthenticationMethod:
      return CGIAuthenticationMethod();
    case TCgiKey::AuthenticationRealm:
      return CGIAuthenticationRealm();
    // Here the extra header goes first and the CGI list is the fallback; Referer() asks them in
    // the opposite order.
    case TCgiKey::UserAgent: {
      std::string agent = ExtraHeaders()->ValueOf(kHeaderUserAgent);
      return agent.empty() ? raw(kCgiUserAgent) : agent;
    }
    default:
      return raw(CgiKeyName(key));
  }
}

const std::string& TWebServerCustom::ExecutablePathText() const {
  if (!executablePath_) {
    const TWebIniList& cgi = *CgiValues();
    std::string path = cgi.ValueOf(CgiKeyName(TCgiKey::ExecutablePath));
    // An empty result is cached as well, since the optional then holds a value, and the two
    // lookups are not repeated until the cache is reset.
    executablePath_ = path.empty() ? cgi.ValueOf(kCgiScriptName) : std::move(path);
  }
  return *executablePath_;
}

std::string TWebServerCustom::GetCgiValue(int index) const {
  // Checked before the cast because CgiKeyName indexes its table without a range check.
  if (index < 0 || index >= kCgiKeyCount) return {};
  return GetCgiValue(static_cast<TCgiKey>(index));
}

std::string TWebServerCustom::GetCgiValue(const TWebServerCustom* server, TCgiKey key) {
  return server != nullptr ? server->GetCgiValue(key) : std::string();
}

std::string TWebServerCustom::GetSystemValue(TSystemKey key) const {
  if (key == TSystemKey::GMTOffset) return std::to_string(SystemGMToffsetSeconds());
  return SystemValues()->ValueOf(SystemKeyName(key));
}

std::string TWebServerCustom::GetSystemValue(int index) const {
  if (index < 0 || index >= kSystemKeyCount) return {};
  return GetSystemValue(static_cast<TSystemKey>(index));
}

int TWebServerCustom::CGIContentLength() const {
  const std::optional<long long> length = ParseInteger(GetCgiValue(TCgiKey::ContentLength));
  // The range is tested while the value is still a long long; casting first could turn an
  // oversized length into a plausible smaller one. Negative lengths also read as 0.
  if (!length || *length < 0 || *length > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(*length);
}

long TWebServerCustom::SystemGMToffsetSeconds() const {
  const std::optional<long long> offset =
      ParseInteger(SystemValues()->ValueOf(SystemKeyName(TSystemKey::GMTOffset)));
  // Both limits are accepted: 86400 and -86400 are used as given, while 86401 falls back to this
  // process's own offset.
  if (!offset || *offset > kMaxGmtOffsetSeconds || *offset < -kMaxGmtOffsetSeconds)
    return OwnGmtOffsetSeconds();
  return static_cast<long>(*offset);
}

std::string TWebServerCustom::Referer() const {
  std::string referer = CgiValues()->ValueOf(CgiKeyName(TCgiKey::Referer));
  if (referer.empty()) referer = ExtraHeaders()->ValueOf(kHeaderReferer);
  const size_t colon = referer.find(':');
  if (colon == std::string::npos) return referer;
  // The function itself is tested first, because calling an empty std::function throws. With no
  // source, or no answer from it, a referer that has a colon is returned as an empty text.
  const std::optional<bool> upper = HttpUpperSource() ? HttpUpperSource()() : std::optional<bool>();
  if (!upper) return {};
  const std::string scheme = referer.substr(0, colon);
  return (*upper ? UpperCase(scheme) : LowerCase(scheme)) + referer.substr(colon);
}

std::string TWebServerCustom::Time() const {
  return TimeAt(std::time(nullptr));
}
std::string TWebServerCustom::WebTime() const {
  return WebTimeAt(std::time(nullptr));
}

std::string TWebServerCustom::TimeAt(std::time_t moment) const {
  return Trim(FormatDateTime(WithoutGmt(webDateFormat_), LocalTime(moment)));
}

std::string TWebServerCustom::WebTimeAt(std::time_t moment) const {
  return Trim(FormatDateTime(webDateFormat_, LocalTime(moment)));
}

std::string TWebServerCustom::CgiAddress() const {
  std::string host = CGIFrom();
  if (host.empty()) {
    host = CGIServerName();
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) host = "localhost";
  const std::string port = CGIServerPort();
  if (IsListedPort(httpPorts_, port)) return "HTTP://" + host;
  if (IsListedPort(httpsPorts_, port)) return "HTTPS://" + host;
  const std::string protocol = CGIRequestProtocol();
  std::string address = protocol.substr(0, protocol.find('/')) + "://" + host;
  if (!port.empty()) address += ":" + port;
  return address;
}

bool TWebServerCustom::KeepAlive() const {
  return SameText(ExtraHeaders()->ValueOf(kHeaderConnection), "keep-alive");
}

void TWebServerCustom::SetStatus(std::string_view text) {
  if (!IsUpdated()) {
    TWebISAPIServer::SetStatus(text);
    return;
  }
  // The base class is named explicitly, since a plain SetStatus call here would call this method
  // again without end.
  TWebISAPIServer::SetStatus(std::string(text) + " " + CGIRequestMethod() + " " +
                             CGIRemoteAddress());
}

}  // namespace tralvo
