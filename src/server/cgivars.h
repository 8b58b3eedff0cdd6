// The names of the request description: its sections, the keys of its
// "CGI" and "System" sections by index, and the extra headers the reader
// itself looks at. The typed properties of the request reader ask for
// their values by these indexes. Layout: docs/formats/request-description.md.
#pragma once

#include <array>
#include <string_view>

namespace tralvo {

// Sections, in the order of their table.
enum class TRequestSection {
  CGI,
  System,
  FormLiteral,
  FormExternal,
  ExtraHeaders,
  FormFile,
  Accept,
};
inline constexpr int kRequestSectionCount = 7;

inline constexpr std::array<std::string_view, kRequestSectionCount> kRequestSectionNames = {
    "CGI", "System", "Form Literal", "Form External", "Extra Headers", "Form File", "Accept"};

constexpr std::string_view RequestSectionName(TRequestSection section) {
  return kRequestSectionNames[static_cast<size_t>(section)];
}

// Keys of the "CGI" section by index. CgiUserAgent has no key of its own.
enum class TCgiKey {
  Version,
  RequestMethod,
  ExecutablePath,
  ServerSoftware,
  ServerAdmin,
  Referer,
  ContentLength,
  LogicalPath,
  PhysicalPath,
  QueryString,
  ContentType,
  ServerName,
  ServerPort,
  From,
  RemoteHost,
  RemoteAddress,
  RequestProtocol,
  AuthenticatedUsername,
  AuthenticatedPassword,
  AuthenticationMethod,
  AuthenticationRealm,
  UserAgent,
};
inline constexpr int kCgiKeyCount = 22;

inline constexpr std::array<std::string_view, kCgiKeyCount> kCgiKeyNames = {
    "Version",
    "Request Method",
    "Executable Path",
    "Server Software",
    "Server Admin",
    "Referer",
    "Content Length",
    "Logical Path",
    "Physical Path",
    "Query String",
    "Content Type",
    "Server Name",
    "Server Port",
    "From",
    "Remote Host",
    "Remote Address",
    "Request Protocol",
    "Authenticated Username",
    "Authenticated Password",
    "Authentication Method",
    "Authentication Realm",
    "",
};

constexpr std::string_view CgiKeyName(TCgiKey key) {
  return kCgiKeyNames[static_cast<size_t>(key)];
}

// Keys of the "System" section by index.
enum class TSystemKey { OutputFile, ContentFile, GMTOffset, DebugMode };
inline constexpr int kSystemKeyCount = 4;

inline constexpr std::array<std::string_view, kSystemKeyCount> kSystemKeyNames = {
    "Output File", "Content File", "GMT Offset", "Debug Mode"};

constexpr std::string_view SystemKeyName(TSystemKey key) {
  return kSystemKeyNames[static_cast<size_t>(key)];
}

// Fallback keys of the "CGI" section.
inline constexpr std::string_view kCgiGatewayInterface = "GATEWAY INTERFACE";
inline constexpr std::string_view kCgiScriptName = "SCRIPT NAME";
inline constexpr std::string_view kCgiRemoteAddr = "Remote Addr";
inline constexpr std::string_view kCgiServerProtocol = "Server Protocol";
inline constexpr std::string_view kCgiUserAgent = "User Agent";
inline constexpr std::string_view kDefaultRequestProtocol = "HTTP/1.0";
// What IIS writes instead of the authentication keys.
inline constexpr std::string_view kCgiAuthUser = "Auth User";
inline constexpr std::string_view kCgiAuthPass = "Auth Pass";
inline constexpr std::string_view kCgiAuthType = "Auth Type";
inline constexpr std::string_view kIisServerSoftware = "Microsoft-IIS";

// Extra headers the reader reads itself.
inline constexpr std::string_view kHeaderCookie = "Cookie";
inline constexpr std::string_view kHeaderConnection = "Connection";
inline constexpr std::string_view kHeaderUserAgent = "USER AGENT";
inline constexpr std::string_view kHeaderReferer = "HTTP_Referer";

// Blocks of the composed input text that are not sections of the request.
inline constexpr std::string_view kComposedTextAreas = "Text Areas";
inline constexpr std::string_view kComposedDbFields = "DB Fields";
inline constexpr std::string_view kComposedDbMemos = "DB Memos";

// True for the names of lines whose value is a secret (a password or a
// Basic authentication header): such values are never shown or logged.
bool IsSecretKey(std::string_view name);
// The text with the value of every secret line replaced by kSecretMask.
// A line is name=value or, for headers, "name: value".
std::string MaskSecrets(std::string_view text);
inline constexpr std::string_view kSecretMask = "********";

}  // namespace tralvo
