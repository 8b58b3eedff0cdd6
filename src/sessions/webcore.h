// TWebSessionIDApp: the layer of the application object that owns session
// numbers and URLs. It decides which session number a request belongs to
// (query string and "Session" cookie), turns page references written by
// page authors ([app:]page[(server)][-frame]) into complete links carrying
// the session number, a random suffix and a command, writes static links
// and placeholders for pages exported to files, and resolves the value
// names that macros pass as parameters (LookupValue).
//
// The session objects (TWebSessionApp) derive from it; the browser
// information, the expansion engine and the session objects plug in
// through the virtual hooks at the end of the public section, whose
// answers at this layer are those of an application without them.
//
// Random suffixes guard sessions against guessed URLs, so they come from
// the kernel's random source (getrandom), never from rand().
//
// Main thread only: the working fields are per request and unlocked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Event.h"
#include "core/WebBase.h"
#include "sessions/QueryString.h"

namespace tralvo {

class TWebListCollection;
class TWebValueList;

class TWebSessionIDApp : public TWebBasicApp {
 public:
  // The random suffix lies in 0..kRandomRange-1.
  static constexpr int kRandomRange = 10000;
  static constexpr std::string_view kSessionCookie = "Session";
  static constexpr std::string_view kFileLinkNeedsFilter = "FileLink requires CgiUseFilter=True";

  explicit TWebSessionIDApp(TComponent* owner);
  ~TWebSessionIDApp() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // ---- Published settings -------------------------------------------------

  // The command of the current request is the runner layer's
  // RequestCommand (published here as Command, not stored). It is never the
  // component command of TqkCommand: a surfer's text must not call
  // published methods.
  bool CGiUseHTTP() const { return cgiUseHttp_; }
  void SetCGiUseHTTP(bool on) { cgiUseHttp_ = on; }
  bool ExportRelativePaths() const { return exportRelativePaths_; }
  void SetExportRelativePaths(bool on) { exportRelativePaths_ = on; }
  bool RandomEnable() const { return randomEnable_; }
  void SetRandomEnable(bool on) { randomEnable_ = on; }

  // (Sender, var RandomNumber): may replace the random suffix; 0 writes none.
  Event<TComponent*, int&> OnGetRandom;

  // ---- Session number -----------------------------------------------------

  // The session number of the current request; 0 for none.
  int64_t CurrentSession() const override { return session_; }
  // Stores the number only (no session object is bound); below 0 stores 0.
  // The session layer's SetSession calls it.
  void SetSessionNumber(int64_t number) { session_ = number < 0 ? 0 : number; }

  // ---- Query string and session choice -----------------------------------

  // Splits the query string (default AppID: runner settings slot 10) into
  // the runner layer's fields: AppId, AppHandle, PageId, SessionText,
  // RequestCommand, NewSession, HiddenHandle and QueryString. Returns them.
  QueryFields ParseQueryString(std::string_view query);
  // Chooses the request's session from the cookie "Session": cookies whose
  // value is not an integer above 0 are deleted from the request's cookie
  // list; a valid one sets SessionInCookie, replaces SessionText and clears
  // NewSession. Returns the session number to bind (0 for none).
  int64_t ChooseSession();

  // ---- Working state (per request) ---------------------------------------

  const std::string& PrefixCmd() const { return prefixCmd_; }
  void SetPrefixCmd(std::string commands) { prefixCmd_ = std::move(commands); }
  // Removes word from PrefixCmd and appends it, leading commas stripped.
  void AddPrefixCommand(std::string_view word);
  // Removes the item word (ignoring case), trailing commas stripped.
  void RemovePrefixCommand(std::string_view word);
  bool SessionInCookie() const { return sessionInCookie_; }
  void SetSessionInCookie(bool on) { sessionInCookie_ = on; }
  bool RandomMode() const { return randomMode_; }
  void SetRandomMode(bool on) { randomMode_ = on; }
  // Set by LookupValue when the value came from the session's literals or
  // text areas: surfer-controlled text.
  bool FromSessionLiteral() const { return fromSessionLiteral_; }
  // Set by GetPageURL when it produced a static export link.
  bool ExportedLink() const { return exportedLink_; }
  // Set by GetServerPrefix: a "?" must follow the prefix.
  bool AddQuestion() const { return addQuestion_; }

  // ---- Random suffixes ----------------------------------------------------

  // A fresh random integer 0..9999 in decimal.
  std::string Rand() const;
  // The session field with random suffix as written into links:
  // "%=RandomSession=%" on an exported page; empty for no session or the
  // web robot's; N.R, R alone with the session in a cookie, N when R is 0.
  std::string RandomSession();
  // RandomSession written into `text` in place of what it held.
  void AssignRandomSession(std::string& text);

  // ---- Links --------------------------------------------------------------

  // The session field of a link.
  std::string GetSessionPart();
  // Server prefix, AppID and page id of a page reference [app:]page[(server)],
  // or a static export link (then ExportedLink is set).
  std::string GetPageURL(std::string_view pageReference);
  // The prefix of a dynamic URL; sets AddQuestion. selector is "" or
  // "(server[)]".
  std::string GetServerPrefix(std::string_view selector);
  // "url:session:command" in double quotes with attributes and TARGET for
  // a target [app:]page[(server)][-frame] and a command
  // words[#anchor][;attributes]. Virtual: the macro layer changes links
  // built while pages are exported.
  virtual std::string GetJumpURL(std::string_view target, std::string_view command);
  std::string GetJumpURLRandom(std::string_view target, std::string_view command);
  std::string GetDynJumpURL(std::string_view target, std::string_view command);
  // Path-style link for filter runners. Throws TWebException
  // kFileLinkNeedsFilter without CgiUseFilter.
  std::string GetFileLinkURL(std::string_view target, std::string_view command);
  // ExportURL default (or "/") + name, "\" turned into "/".
  std::string GetExportURL(std::string_view fileName) const;
  std::string GetStaticURL(std::string_view pageId) const;
  std::string GetStaticJumpURL(std::string_view pageId, std::string_view anchor) const;
  // A dynamic link whose command is the export file name of pageAndAnchor.
  std::string GetBrandJumpURL(std::string_view target, std::string_view pageAndAnchor);
  // The URL of the current page for the current session.
  std::string Where();

  // ---- Values and bounce --------------------------------------------------

  // Resolves a value name; an unresolved name comes back unchanged.
  std::string LookupValue(std::string_view name);
  // Marks the session for deletion and redirects to the same page without
  // session number (clearing the session cookie when it carried it).
  void BounceToFreshSession();

  // ---- Hooks for the layers above ----------------------------------------

  // The expansion engine; without one a text has no macros to expand.
  virtual std::string ExpandString(std::string_view text) { return std::string(text); }
  // The chunk being expanded; none without the engine.
  virtual std::string CurrentChunkId() const { return {}; }
  // Browser information: whether "#anchor" may stay inside the query
  // string. Without browser information: no.
  virtual bool AnchorInQueryString() const { return false; }
  // The current session object's lists and prior page; nullptr / empty
  // without a session object.
  virtual TWebValueList* SessionLiterals() const { return nullptr; }
  virtual const TWebListCollection* SessionTextAreas() const { return nullptr; }
  virtual std::string SessionPriorPageId() const { return {}; }
  // A default of the current page, name.<SetupId> first while a setup is
  // active; empty without a current page.
  virtual std::string CurrentPageDefault(std::string_view name) const;
  // The session is deleted at the end of the request (SessionEndWith :=
  // seDelete). Nothing to mark without a session object.
  virtual void EndSessionWithDelete() {}
  // Adds the header line that empties the session cookie (path "/", the
  // Domain default when set). The request cycle may route it through its
  // cookie writer.
  virtual void ClearSessionCookie();
  // A component named in a value name: a registered one, else one owned
  // by the core or the application's data module; nullptr when none.
  virtual TComponent* FindValueComponent(std::string_view name) const;

 protected:
  // The current page is being exported to a file.
  bool PageInExportMode() const;
  void SetPageInExportMode(bool on);

 private:
  // Commands: macros expanded, PrefixCmd in front (then emptied).
  std::string CommandWithPrefix(std::string_view command);
  // Follows the destinations of the Pages list from page; see GetPageURL.
  void ResolveAlias(std::string& page, std::string& app, std::string& selector,
                    bool& explicitlyEmpty, std::string& origin) const;
  // The AppID field of a link that names its application.
  std::string NamedAppId(std::string app, const std::string& selector);
  // The static link to originPage while the current page is exported;
  // empty when there is none.
  std::string ExportLinkFor(const std::string& originPage);
  std::string SessionTail(const std::string& url, const std::string& words);
  // Empty, "Not for output" or "-...": the page is not linked as a file.
  static bool IsMissingExportName(std::string_view name);
  std::string ExportFileNameOf(std::string_view pageId) const;
  std::string CurrentPageId() const;
  int RandomSuffix();
  bool LookupSteps2To7(std::string_view name, std::string& value);
  bool LookupByPrefix(std::string_view name, std::string& value);
  bool LookupTextArea(std::string_view name, std::string& value);
  bool LookupComponentProperty(std::string_view name, std::string& value);
  std::string PublishedCommand() const { return RequestCommand(); }
  void SetPublishedCommand(const std::string& command) { SetRequestCommand(command); }
  std::string PublishedWhere() const;
  std::string PublishedRandomSession() const;
  void AssignPublishedRandomSession(std::string& text) const;

  int64_t session_ = 0;
  // The digits of a session number as RandomSession last wrote them: every
  // link of a page writes the same number.
  int64_t digitsOf_ = -1;
  std::string sessionDigits_;
  std::string prefixCmd_;
  bool cgiUseHttp_ = false;
  bool exportRelativePaths_ = false;
  bool randomEnable_ = true;
  bool sessionInCookie_ = false;
  bool randomMode_ = false;
  bool fromSessionLiteral_ = false;
  bool exportedLink_ = false;
  bool addQuestion_ = false;
  bool linkInFilterMode_ = false;  // of the link being built
};

// A random integer in 0..range-1 from the kernel's random source. Throws
// TWebException when the source fails (never a weak fallback).
int SecureRandomBelow(int range);

}  // namespace tralvo
