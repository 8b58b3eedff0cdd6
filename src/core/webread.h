// The chunk file reader. A chunk file is an HTML file that marker lines cut
// into named pieces:
//   <h1>-Page:name,description</h1>   a page (its text is the chunk "name")
//   <h1>-Chunk:name</h1>              a chunk
//   <h1>-Macros</h1>                  name=definition lines follow
//   <hr><!-- **** ... or </body>      ends the current piece
// (the marker texts come from the application defaults MacroPageBegin,
// MacroChunkBegin, MacroSectionBegin, MacroEndMarker and MacroEndBuffer).
// Reading one file fills the application's chunk, page and macro lists and
// writes the navigation defaults of page sequences into the configuration
// file. Problems in the file become lines in Errors and the read goes on.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/LineNameIndex.h"
#include "core/webilist.h"

namespace tralvo {

class TComponent;
class TWebIniFileLink;

// Everything one read needs; the application object fills it in.
struct TChunkFileInput {
  // Owner of the new text buffers (the chunk list still frees them); its
  // name appears in the progress texts. May be null.
  TComponent* application = nullptr;
  // The configuration file that receives the navigation defaults. Without
  // one, or without a file name, none are written.
  TWebIniFileLink* webIni = nullptr;
  std::string path;     // system-style path of the chunk file
  std::string fileId;   // normalised and upper case
  std::string options;  // ASCHUNK, ASPAGE, ANIMATE.ON, SEQUENCE.ON, RESET, FINAL.page, key=value
  bool quiet = false;   // macro redefinitions are not reported
  TWebErrorsList& errors;
  TWebAppMacrosList& macros;
  TWebAppPagesList& pages;
  TWebAppChunkList& chunks;
  TWebAppDefaultsList& defaults;
  // When set, error lines go here instead of straight into errors (the
  // application object's AddError, which also refreshes its editor).
  std::function<void(const std::string&)> addError = {};
};

// Files larger than this are refused as unreadable.
constexpr size_t kMaxChunkFileBytes = size_t{256} << 20;

// The marker texts of one read.
struct TChunkMarkers {
  std::string pageBegin;
  std::string chunkBegin;
  std::string sectionBegin;
  std::string headerEnd;
  std::string bufferEnd;

  // From Defaults; a missing or empty value gives the built-in marker,
  // except that MacroEndBuffer present with an empty value gives "<!-- ****".
  static TChunkMarkers FromDefaults(const TWebAppDefaultsList& defaults);
};

// One read of one file; lives only during ReadChunkFile.
class TReadChunksFromFile {
 public:
  explicit TReadChunksFromFile(const TChunkFileInput& input);
  TReadChunksFromFile(const TReadChunksFromFile&) = delete;
  TReadChunksFromFile& operator=(const TReadChunksFromFile&) = delete;

  // Reads the whole file (nothing with ASCHUNK). A file that cannot be
  // read raises tralvo::Exception "Cannot read chunk file <path>: <why>"
  // with the lists untouched. Stops early, keeping what was read, when the
  // desktop application is terminating.
  void Read();

  // Writes the navigation defaults of the page read last, with `next` as
  // the page after it, into its section <page>.Defaults: the Options
  // items, plus NextAnimation.<next> (ANIMATE.ON), Prev.<page before> and
  // Next.<next> (SEQUENCE.ON / SEQUENCE.AUTO). Items with "=" set that key;
  // the others together become the key Defaults. RESET drops the section's
  // other keys. A read-only configuration file is never written, and a
  // section that would not change is not rewritten. Nothing before the
  // first page.
  void WriteAnimationDefaults(const std::string& next);

  int PageCount() const { return pageCount_; }
  int ChunkCount() const { return chunkCount_; }
  // True when Read stopped because the application is terminating.
  bool Stopped() const { return stopped_; }

 private:
  enum class Mode { kNone, kPage, kChunk, kMacros };

  void ProcessLine(std::string_view line);
  // False when reading must stop.
  bool ProcessMarkerLine(std::string_view line);
  void ProcessMacroLine(std::string_view line);
  void EndBuffer();
  void BeginPage(std::string_view header);
  void BeginBuffer(bool isPage, const std::string& name);
  // WriteAnimationDefaults, with a failure of the configuration file as an error line.
  void WriteNavigationDefaultsOrReport(const std::string& next);
  void AddPageForFile();
  // A header whose name is empty once normalised names no piece.
  void AddNamelessError(std::string_view header);
  void AddError(const std::string& text);
  bool HasOption(std::string_view option) const;
  std::string FinalPage() const;
  const std::string& ModeMarker() const;

  const TChunkFileInput input_;  // a copy: callers may pass a temporary
  const TChunkMarkers markers_;
  const bool isVrml_;
  detail::LineNameIndex chunkIndex_;
  detail::LineNameIndex pageIndex_;
  detail::LineNameIndex macroIndex_;
  Mode mode_ = Mode::kNone;
  TWebList* buffer_ = nullptr;  // owned by the chunk list
  std::string previousPage_;    // the page whose navigation defaults are written next
  std::string pageBeforePrevious_;
  int lineNumber_ = 0;
  int pageCount_ = 0;
  int chunkCount_ = 0;
  bool stopped_ = false;
};

// Reads one chunk file (see TReadChunksFromFile::Read).
void ReadChunkFile(const TChunkFileInput& input);

}  // namespace tralvo
