/*
 * Builds the class table through which the request values of a TWebServer are found and read by
 * name. The getters are inherited, so Own and OwnSetter first turn each member pointer into one of
 * TWebServer, the form the table takes. One entry differs: the password is read through
 * MaskedPassword, which gives a mask in place of the value.
 */
#include "server/webserv.h"

namespace tralvo {

namespace {

// The getters and setters come from the layers below; the table takes
// them as members of TWebServer.
template <class T, class Base>
constexpr auto Own(T (Base::*get)() const) {
  // Naming an inherited getter through C still yields a pointer to a member of the base that
  // declares it, so Base is deduced anew for each entry. The cast from base member to derived
  // member is checked at compile time.
  return static_cast<T (TWebServer::*)() const>(get);
}
template <class Arg, class Base>
constexpr auto OwnSetter(void (Base::*set)(Arg)) {
  return static_cast<void (TWebServer::*)(Arg)>(set);
}

}  // namespace

const ClassInfo& TWebServer::StaticClass() {
  using C = TWebServer;
  // Shared by all the entries: the values come from the current request, so they are marked as not
  // stored state.
  static const PropertyOptions kDerived{.stored = false};
  // Built on the first call and kept for the life of the process, so the reference handed out
  // stays valid.
  static const ClassInfo info =
      ClassBuilder<C>("TWebServer", &TWebServerCustom::StaticClass())
          .Creator()
          .ReadOnly("CGIVersion", Own(&C::CGIVersion), kDerived)
          .ReadOnly("CGIRequestMethod", Own(&C::CGIRequestMethod), kDerived)
          .ReadOnly("CGIExecutablePath", Own(&C::CGIExecutablePath), kDerived)
          .ReadOnly("CGIServerSoftware", Own(&C::CGIServerSoftware), kDerived)
          .ReadOnly("CGIServerAdmin", Own(&C::CGIServerAdmin), kDerived)
          .ReadOnly("CGIReferer", Own(&C::CGIReferer), kDerived)
          .ReadOnly("CGIContentLength", Own(&C::CGIContentLength), kDerived)
          .ReadOnly("CGILogicalPath", Own(&C::CGILogicalPath), kDerived)
          .ReadOnly("CGIPhysicalPath", Own(&C::CGIPhysicalPath), kDerived)
          .ReadOnly("CGIQueryString", Own(&C::CGIQueryString), kDerived)
          .ReadOnly("CGIContentType", Own(&C::CGIContentType), kDerived)
          .Property("CGIServerName", Own(&C::CGIServerName), OwnSetter(&C::SetCGIServerName),
                    kDerived)
          .ReadOnly("CGIServerPort", Own(&C::CGIServerPort), kDerived)
          .ReadOnly("CGIFrom", Own(&C::CGIFrom), kDerived)
          .ReadOnly("CGIRemoteHost", Own(&C::CGIRemoteHost), kDerived)
          .ReadOnly("CGIRemoteAddress", Own(&C::CGIRemoteAddress), kDerived)
          .ReadOnly("CGIRequestProtocol", Own(&C::CGIRequestProtocol), kDerived)
          .ReadOnly("CGIAuthenticatedUsername", Own(&C::CGIAuthenticatedUsername), kDerived)
          .ReadOnly("CGIAuthenticatedPassword", &C::MaskedPassword, kDerived)
          .ReadOnly("CGIAuthenticationMethod", Own(&C::CGIAuthenticationMethod), kDerived)
          .ReadOnly("CGIAuthenticationRealm", Own(&C::CGIAuthenticationRealm), kDerived)
          .ReadOnly("CGIUserAgent", Own(&C::CGIUserAgent), kDerived)
          .ReadOnly("SystemOutputFile", Own(&C::SystemOutputFile), kDerived)
          .ReadOnly("SystemContentFile", Own(&C::SystemContentFile), kDerived)
          .ReadOnly("SystemGMToffset", Own(&C::SystemGMToffset), kDerived)
          .ReadOnly("SystemDebugMode", Own(&C::SystemDebugMode), kDerived)
          .ReadOnly("Time", Own(&C::Time), kDerived)
          .ReadOnly("WebTime", Own(&C::WebTime), kDerived)
          .ReadOnly("CgiAddress", Own(&C::CgiAddress), kDerived)
          .ReadOnly("KeepAlive", Own(&C::KeepAlive), kDerived)
          .ReadOnly("IisMode", Own(&C::IisMode), kDerived)
          .Build();
  return info;
}

std::string TWebServer::MaskedPassword() const {
  const TWebIniList& cgi = *CgiValues();
  // The password sits under a different key in IIS mode, so the mode has to pick the key before
  // the test for emptiness.
  const bool hasPassword = IisMode()
                               ? !cgi.ValueOf(kCgiAuthPass).empty()
                               : !cgi.ValueOf(CgiKeyName(TCgiKey::AuthenticatedPassword)).empty();
  // The mask is the same whatever the password, so not even its length shows; without a password
  // the text is empty.
  return hasPassword ? std::string(kSecretMask) : std::string();
}

}  // namespace tralvo
