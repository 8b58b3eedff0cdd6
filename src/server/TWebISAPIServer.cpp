/*
 * Answers the authentication questions of a request under two sets of key names. A flag taken from
 * the server software line chooses the set, and it is looked at again after each update and each
 * new request text, before the getters are used.
 */
#include "base/TextUtil.h"
#include "server/Base64.h"
#include "server/cgiserv.h"

namespace tralvo {

const ClassInfo& TWebISAPIServer::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebISAPIServer>("TWebISAPIServer", &TWebCGIWINServer::StaticClass()).Build();
  return info;
}

void TWebISAPIServer::DetectServerSoftware() {
  // Every request reads its text and updates the reader: the lines are
  // looked at again only when they changed in between.
  const TWebIniList& cgi = *CgiValues();
  // While the remembered version is 0 the line is looked up every time.
  if (iisModeVersion_ == 0 || cgi.Version() != iisModeVersion_) {
    iisMode_ = cgi.ValueOf(CgiKeyName(TCgiKey::ServerSoftware)).find(kIisServerSoftware) !=
               std::string::npos;
    iisModeVersion_ = cgi.Version();
  }
  basicAuth_ = false;
}

// Detection also runs when the inherited update fails or reads no text itself.
bool TWebISAPIServer::DoUpdate() {
  const bool updated = TWebCGIWINServer::DoUpdate();
  DetectServerSoftware();
  return updated;
}

void TWebISAPIServer::RequestTextChanged() {
  TWebCGIWINServer::RequestTextChanged();
  DetectServerSoftware();
}

std::string TWebISAPIServer::CGIAuthenticatedUsername() const {
  const std::string_view key = iisMode_ ? kCgiAuthUser : CgiKeyName(TCgiKey::AuthenticatedUsername);
  return CgiValues()->ValueOf(key);
}

std::string TWebISAPIServer::CGIAuthenticationMethod() const {
  const std::string_view key = iisMode_ ? kCgiAuthType : CgiKeyName(TCgiKey::AuthenticationMethod);
  return CgiValues()->ValueOf(key);
}

std::string TWebISAPIServer::CGIAuthenticationRealm() const {
  if (iisMode_) return {};
  return CgiValues()->ValueOf(CgiKeyName(TCgiKey::AuthenticationRealm));
}

std::string TWebISAPIServer::CGIAuthenticatedPassword() const {
  if (!iisMode_) return CgiValues()->ValueOf(CgiKeyName(TCgiKey::AuthenticatedPassword));
  const std::string pass = CgiValues()->ValueOf(kCgiAuthPass);
  // Any other method's text is returned undecoded; the comparison is exact, including case.
  if (CGIAuthenticationMethod() != "Basic") return pass;
  basicAuth_ = true;
  // "user:password"; undecodable text or a pair without ":" has no password.
  const std::optional<std::string> pair = Base64Decode(pass);
  if (!pair) return {};
  // The first colon divides the pair, so "ann:a:b" gives the password "a:b".
  const size_t colon = pair->find(':');
  return colon == std::string::npos ? std::string() : pair->substr(colon + 1);
}

}  // namespace tralvo
