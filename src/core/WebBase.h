// TWebBasicApp: the lowest layer of the application object. It knows the
// AppID it serves and that AppID's configuration file, and holds the
// configuration in memory as lists (defaults, pages, files, chunks, macros,
// media servers, event macros) with the errors found while loading. Its
// update step is the configuration load: the sections of the configuration
// file, the built-in defaults, every chunk file (webread.h), the checks, and
// optionally the page components. It also resolves page ids to page
// components (WebPageInterface.h) and computes the runner URLs that links
// are built from. The session, request and macro layers build on it.
//
// Configuration file sections: <prefix>.<list>[.<SetupId>], where the
// prefix is tried as the object's class name, then the AppClass of the
// AppID's setups line, then the parent classes of the TWebApp family; the
// lists are Defaults, Pages, Files, Macros, MediaServers and Events.
//
// Failures while loading never stop the load: each is a line in Errors.
// A configuration file that does not exist is never created, and one that
// is read-only is never written.
//
// Main thread only. The load shows its progress on the start-up status
// display.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Event.h"
#include "core/WebList.h"
#include "core/WebPageInterface.h"
#include "core/webilist.h"
#include "hublink/apistat.h"

namespace tralvo {

class TWebBasicInfo;
class TWebBasicOutput;
class TWebServerCustom;
namespace detail {
class ProgressLevels;
}

class TWebBasicApp : public TWebRunnerCallStatistics {
 public:
  static constexpr size_t kMaxPageIdLength = 255;
  static constexpr int kNoRobotSession = -1;
  // Page components made at run time carry this tag; they are freed when
  // the configuration is dropped.
  static constexpr int kRunTimePageTag = -1;

  // Makes the lists and becomes CurrentWebApp().
  explicit TWebBasicApp(TComponent* owner);
  ~TWebBasicApp() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // ---- AppID and configuration file -------------------------------------

  // The AppID as URLs carry it: empty when CgiUseAppId is off; else
  // TheAppID, followed by "." + the application handle when CgiUseHandle
  // is on, CgiHideHandle off, the component neither loading nor designed,
  // the current page not exported and the session not the web robot's.
  std::string GetAppID() const;
  // The part before the first "."; a different AppID (ignoring case) frees
  // the run-time page components of the old one and drops the loaded
  // configuration (UnUpdate).
  void SetAppID(const std::string& value);
  const std::string& TheAppID() const { return theAppId_; }
  void SetTheAppID(const std::string& appId) { theAppId_ = appId; }
  bool TheAppIDSave() const { return theAppIdSave_; }
  void SetTheAppIDSave(bool save) { theAppIdSave_ = save; }

  // Directory of IniFileName with a trailing delimiter; empty without a file.
  std::string AppPath() const;
  // Defaults value AppRoot.<SetupId>, else AppRoot; empty while not updated.
  std::string AppRoot() const;
  // Decimal handle of the application window: the process id. (Published
  // as AppHandle; the runner layer's AppHandle is the request's field.)
  std::string ApplicationHandle() const;
  // The caption of the component's menu entry: TheAppID, "(none)" for an
  // AppID without configuration file. The desktop shell shows it.
  const std::string& MenuCaption() const { return menuCaption_; }

  // The value of a default: name.<SetupId> first while a setup is active.
  std::string AppDefault(std::string_view name) const;

  // ---- Runner URLs ------------------------------------------------------

  // The runner program: on a live page the request's executable path
  // reduced to its file name, otherwise the hub value Runner. Empty while
  // not updated.
  std::string CgiExe() const;
  // The URL of the runner up to "?" (or "/" for a filter runner).
  std::string CgiCaller() const;
  // The base URL without trailing "/": the written value, else the hub
  // value CgiHttp (static pages), else the request's address.
  std::string CgiHTTP() const;
  void SetCgiHTTP(const std::string& url) { cgiHttp_ = url; }
  // CgiCaller + "?" + AppID; empty while not updated.
  std::string CgiApp() const;
  // CgiApp written into `url` in place of what it held (a page writes one
  // per link).
  void AssignCgiApp(std::string& url) const;
  // The URL that starts a new session at the home page; empty while not updated.
  std::string NewSessionUrl() const;

  bool CgiUseAppId() const { return cgiUseAppId_; }
  void SetCgiUseAppId(bool on) { cgiUseAppId_ = on; }
  bool CgiUseHandle() const { return cgiUseHandle_; }
  void SetCgiUseHandle(bool on) { cgiUseHandle_ = on; }
  bool CgiHideHandle() const { return cgiHideHandle_; }
  void SetCgiHideHandle(bool on) { cgiHideHandle_ = on; }
  bool CgiUseFilter() const { return cgiUseFilter_; }
  void SetCgiUseFilter(bool on) { cgiUseFilter_ = on; }
  // Set by the last CgiCaller: the URLs start at "/".
  bool FilterMode() const { return filterMode_; }

  // ":" or "/"; other values are ignored.
  const std::string& URLDivider() const { return urlDivider_; }
  void SetURLDivider(const std::string& divider);

  // ---- Pages ------------------------------------------------------------

  // The requested page id (upper case, with what follows a "."). With a
  // current page that is not updated, the page is refreshed first. Without
  // a current page only "DO" is answered.
  std::string GetPageID();
  // Takes the part before "=", normalises it as a chunk name, upper-cases
  // it and cuts it to 255 characters; a new id drops the current page and
  // selects the part before its first ".".
  void SetPageID(const std::string& value);
  // The page id last selected.
  const std::string& ThePageID() const { return thePageId_; }
  // Makes the page component of id current: finds it in the hub
  // information's open pages or creates a PageClass component in the
  // owner, sets its flags from the Pages line and fires OnSetPageID.
  // Without a Pages line there is no page (at design time, while updated,
  // TWebException "Invalid PageID [id]"). A page whose destination names
  // another AppID has no component here. A failed creation adds
  // "Page [id] not created; <message>".
  void SelectPage(const std::string& id);
  // The current page; nullptr when none.
  TWebPageInterface* CurrentPage() const;
  // Replaces the current page without a lookup (the page's own execution
  // makes itself current). nullptr drops it.
  void SetCurrentPage(TWebPageInterface* page);
  // The class of the page components made for page definitions: the
  // registered class TWebPage (ComponentClasses()); nullptr when none is
  // registered, which makes every creation fail with an error line.
  virtual const ClassInfo* PageClass() const;

  // The target file of a page's static export with the path resolved
  // (export file field, ExportDir in front of a relative one, a leading
  // "-" of the file name dropped, ".htm" added); empty when the page is
  // not exported ("Not for output" or no field).
  std::string ExportTargetOf(std::string_view pageId) const;
  // True when path resolves to a place inside the export directory.
  bool IsInsideExportDir(std::string_view path) const;

  // ---- Settings ---------------------------------------------------------

  // True while a live request is produced, false during static generation.
  bool DynamicPage() const { return dynamicPage_; }
  void SetDynamicPage(bool on) { dynamicPage_ = on; }
  bool BufferStatic() const { return bufferStatic_; }
  void SetBufferStatic(bool on) { bufferStatic_ = on; }
  bool KwComments() const { return kwComments_; }
  void SetKwComments(bool on) { kwComments_ = on; }
  bool PreParseChunks() const { return preParseChunks_; }
  void SetPreParseChunks(bool on) { preParseChunks_ = on; }
  bool PagesPreCreate() const { return pagesPreCreate_; }
  void SetPagesPreCreate(bool on) { pagesPreCreate_ = on; }

  // ---- Lists (owned; assigning copies the lines) ------------------------

  TWebErrorsList* Errors() const { return errors_.get(); }
  void SetErrors(TWebErrorsList* list);
  TWebAppPagesList* Pages() const { return pages_.get(); }
  void SetPages(TWebAppPagesList* list);
  TWebAppChunkList* Chunks() const { return chunks_.get(); }
  void SetChunks(TWebAppChunkList* list);
  TWebAppFilesList* Files() const { return files_.get(); }
  void SetFiles(TWebAppFilesList* list);
  TWebAppMacrosList* Macros() const { return macros_.get(); }
  void SetMacros(TWebAppMacrosList* list);
  TWebAppDefaultsList* Defaults() const { return defaults_.get(); }
  void SetDefaults(TWebAppDefaultsList* list);
  TWebAppMediaList* Media() const { return media_.get(); }
  void SetMedia(TWebAppMediaList* list);
  TWebAppEventsList* EventMacros() const { return eventMacros_.get(); }
  void SetEventMacros(TWebAppEventsList* list);
  TWebAppUploadedFilesList* UploadedFiles() const { return uploadedFiles_.get(); }
  void SetUploadedFiles(TWebAppUploadedFilesList* list);
  // Timing lines of the current page, written out by PageEpilogue.
  TWebList* Summary() const { return summary_.get(); }

  // ---- Chunks -----------------------------------------------------------

  // Sets the text of a chunk, adding NAME=name with a buffer when absent.
  void SetChunkText(std::string_view name, std::string_view text);
  std::string ChunkTextOf(std::string_view name) const;
  // Frees the text buffers of all chunks, so they are read again on use.
  void FlushChunkBuffers();
  // Published methods.
  void xCgiBufferOn();
  void xCgiBufferOff();
  void xCgiFlush();

  // ---- The load and its steps -------------------------------------------

  // The configuration load (see the .cpp for its steps and texts).
  bool DoUpdate() override;
  // Drops the configuration: lists emptied, run-time pages freed, the
  // other pages of this AppID marked not updated.
  void UnUpdate() override;
  // Built-in defaults and the path defaults ChunkDir, ExportDir, BrandDir.
  virtual void ApplyDefaults();
  // RefreshFile for every Files line.
  void CheckFiles();
  // Reads one chunk file of a Files line (FileID=FileName,Options). A
  // missing file adds "Chunk-File [path] does not exist!"; a reader failure
  // adds "RefreshFile: <line>: <message>".
  void RefreshFile(const std::string& line);
  // Re-reads one chunk file without reporting macro redefinitions (the
  // files editor's refresh).
  void RefreshFileQuietly(const std::string& line);
  // Re-reads, quietly, the chunk file of the Files line whose FileID is
  // `fileId` (the part after "|" of a chunk cut from a file): its pieces
  // get their buffers again after a flush. False when no line has it.
  bool RereadChunkFileOf(std::string_view fileId);
  // name + ".HTM" when it has no "."; ChunkDir in front of a relative
  // name; then OnGetChunkFileName.
  virtual std::string ChunkFileName(const std::string& name);
  // Blanks in chunk names become "_"; chunks that stand for a file must
  // reference the file of the Files line of their name.
  void CheckChunks();
  // Creates (or refreshes) the page component of every Pages line that the
  // component's Tag admits.
  void InstantiatePages();
  // Web-robot session number from the WebRobotIniFileName file.
  void LoadWebRobotSession();
  int WebRobotSession() const { return webRobotSession_; }
  bool IsRobotSession() const;

  // ---- Per request ------------------------------------------------------

  // Start of every request: keeps the posted files (renamed ws -> zn) and
  // lists them in UploadedFiles.
  virtual void RegisterUploadedFiles();
  // When a page's output closes: writes the Summary lines out.
  virtual void PageEpilogue();
  // Appends to Errors (and refreshes an open errors editor).
  virtual void AddError(const std::string& text);

  // Not implemented at this layer: raise Exception "TWebBasicApp.<name>".
  virtual std::string GetHttpValue(std::string_view name);
  virtual void WriteBack(std::string_view text);
  virtual void WriteBuffer(std::string_view text);

  // The session being served; this layer has none (0). The session layer
  // answers it.
  virtual int64_t CurrentSession() const { return 0; }
  // The session component being served; nullptr at this layer (the session
  // layer answers it). Web actions publish it as WebSession.
  virtual TComponent* CurrentSessionComponent() const { return nullptr; }
  // True while component calls are traced for the desktop; no trace exists
  // at this layer. The desktop test of a web action asks it.
  virtual bool TracesComponents() const { return false; }
  // The response output and the request reader as this object's layers
  // answer them (RequestServer, ResponseOutput), for the web actions.
  TWebBasicOutput* CurrentOutput() const { return ResponseOutput(); }
  TWebServerCustom* CurrentServer() const { return RequestServer(); }

  // ---- Desktop ----------------------------------------------------------

  // The AppID picker: setups of the active setup; OK sets the AppID and
  // refreshes the object.
  void PickAppID();
  // Static generation: every page exports itself (only with runner
  // information); pages whose target lies outside ExportDir are refused
  // with an error line. Returns the number of pages processed.
  int ExportPages();

  int VerbCount() const override;
  std::string VerbText(int index) const override;
  // Verb failures are swallowed.
  void RunVerb(int index) override;

  // Pages joining the owner move just before this object, actions without
  // saved state just after it; a component that goes is forgotten.
  void Notification(TComponent* component, Operation operation) override;

  // Events.
  Event<TComponent*> OnSetPageID;
  // (Sender, ServerKey, FileName, FileType, FileSource, FileSize, var
  // SaveAs, var KeepNow, var KeepOnExit)
  Event<TComponent*, const std::string&, const std::string&, const std::string&, const std::string&,
        int64_t, std::string&, bool&, bool&>
      OnUploaded;
  Event<TComponent*, std::string&> OnGetChunkFileName;

 protected:
  // The request reader of the current request: the first one among the
  // owner's components. The request layer answers its WebServer.
  virtual TWebServerCustom* RequestServer() const;
  // The response output: the first one among the owner's components. The
  // request layer answers its WebOutput.
  virtual TWebBasicOutput* ResponseOutput() const;
  // True while a live page is produced (DynamicPage and the current page
  // not exported).
  bool IsLivePage() const;
  // The hub information, when one exists.
  TWebBasicInfo* WebInfo() const;

 private:
  // Reads one list from the first section of the class chain that has
  // lines; returns the section read.
  std::string LoadAppSection(TWebIniList& list, const std::string& listSection);
  bool EnsureHubInfo();
  void ReadConfigurationSections(detail::ProgressLevels& progress);
  void DropBadPageLines(const std::string& section);
  void RefreshFileWith(const std::string& line, bool quiet);
  void MoveBeforeThis(TComponent& component) const;
  void ApplyPageFlags(TWebPageInterface& page, const std::string& id);
  TWebPageInterface* FindOpenPage(const std::string& componentName) const;
  TWebPageInterface* CreatePage(const std::string& id);
  void HangPageOnLine(const std::string& id, TComponent* page);
  void FreeRunTimePages();
  void DropCurrentPage();
  std::string SetupSuffix() const;
  // The runner URL parts written into `url` without texts of their own:
  // pages ask for them once per link.
  void AssignCgiCaller(std::string& url) const;
  void AppendAppID(std::string& url) const;
  std::string PublishedPageID() const { return const_cast<TWebBasicApp*>(this)->GetPageID(); }
  bool StoredWithoutHubInfo() const;
  void ClearAllLists();
  void OpenListEditor(TWebStringList& list);
  void SortList(TWebStringList& list, const std::string& label, detail::ProgressLevels& progress);

  std::unique_ptr<TWebErrorsList> errors_;
  std::unique_ptr<TWebAppPagesList> pages_;
  std::unique_ptr<TWebAppFilesList> files_;
  std::unique_ptr<TWebAppChunkList> chunks_;
  std::unique_ptr<TWebAppMacrosList> macros_;
  std::unique_ptr<TWebAppEventsList> eventMacros_;
  std::unique_ptr<TWebAppDefaultsList> defaults_;
  std::unique_ptr<TWebAppMediaList> media_;
  std::unique_ptr<TWebAppUploadedFilesList> uploadedFiles_;
  std::unique_ptr<TWebList> summary_;

  std::string theAppId_;
  bool theAppIdSave_ = true;
  std::string menuCaption_;
  std::string requestedPageId_;
  std::string thePageId_;
  ComponentRef<TqkUpdate> currentPage_;
  TWebPageInterface* currentPageInterface_ = nullptr;  // of currentPage_ while it lives
  std::string cgiHttp_;
  std::string urlDivider_ = ":";
  mutable bool filterMode_ = false;
  bool cgiUseAppId_ = true;
  bool cgiUseHandle_ = true;
  bool cgiHideHandle_ = false;
  bool cgiUseFilter_ = false;
  bool dynamicPage_ = true;
  bool bufferStatic_ = false;
  bool kwComments_ = true;
  bool preParseChunks_ = true;
  bool pagesPreCreate_ = false;
  bool quietRefresh_ = false;
  int webRobotSession_ = kNoRobotSession;
};

// The application object of the process: the last TWebBasicApp made, until
// it is destroyed; nullptr when there is none.
TWebBasicApp* CurrentWebApp();

}  // namespace tralvo
