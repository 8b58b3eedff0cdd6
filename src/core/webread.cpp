/*
 * Reads one chunk file and sorts its text into the caller's chunk, page and macro lists. Each line
 * is either a marker, which closes the open buffer and may start a new piece, or content for the
 * current mode: macro definitions go to the macro list, other text to the open buffer. A page's
 * navigation defaults name the page after it, so they are written to the configuration file only
 * when the next page starts or the text ends. An unreadable file ends the load with an exception,
 * while faulty pieces are reported and reading goes on.
 */
#include "core/webread.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/Exception.h"
#include "base/TComponent.h"
#include "base/TextUtil.h"
#include "base/webinifl.h"
#include "core/ChunkName.h"
#include "platform/Paths.h"
#include "platform/TApplication.h"
#include "shell/StatusDisplay.h"

namespace tralvo {

namespace {

constexpr std::string_view kBodyEnd = "</body>";
constexpr std::string_view kComment = "//";

// Read loads the whole file before it handles the first line, so this exception leaves the chunk,
// page and macro lists as they were.
[[noreturn]] void FailToRead(const std::string& path, const std::string& why) {
  throw Exception("Cannot read chunk file " + path + ": " + why);
}

// The whole file. Never waits on FIFOs or devices: only regular files are read.
std::string ReadWholeFile(const std::string& path) {
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) FailToRead(path, LastErrorText());
  // Closes the descriptor on each way out, including the exceptions thrown below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) FailToRead(path, LastErrorText());
  if (!S_ISREG(info.st_mode)) FailToRead(path, "not a regular file");
  if (static_cast<unsigned long long>(info.st_size) > kMaxChunkFileBytes)
    FailToRead(path, "larger than " + std::to_string(kMaxChunkFileBytes >> 20) + " MB");
  // One byte more than the size, so that the end shows without a second buffer.
  std::string content(static_cast<size_t>(info.st_size) + 1, '\0');
  size_t filled = 0;
  for (;;) {
    // A full buffer means the file grew after fstat. A steady 100-byte file gets 101 bytes: the
    // first read can fill 100, the next finds room for one more, returns 0 and ends the loop.
    // Growth stops at the limit plus one byte, which is enough to detect a file that is too large.
    if (filled == content.size()) {
      if (filled > kMaxChunkFileBytes) FailToRead(path, "grew while it was read");
      content.resize(std::min(filled * 2, kMaxChunkFileBytes + 1));
    }
    const ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailToRead(path, LastErrorText());
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  content.resize(filled);
  return content;
}

// An entry that is present but empty counts as missing, so a marker falls back to its built-in
// text.
std::string MarkerOf(const TWebAppDefaultsList& defaults, std::string_view key,
                     std::string_view builtIn) {
  std::string value = defaults.ValueOf(key);
  return value.empty() ? std::string(builtIn) : value;
}

// "name,rest" -> "name=rest", "name" -> "name=name"; a header with "=" stays.
std::string HeaderAsLine(std::string_view header) {
  if (header.find('=') != std::string_view::npos) return std::string(header);
  const size_t comma = header.find(',');
  if (comma == std::string_view::npos) return std::string(header) + "=" + std::string(header);
  return std::string(header.substr(0, comma)) + "=" + std::string(header.substr(comma + 1));
}

// Replaces a line's value, keeping the spelling of its name.
void ReplaceValue(TWebStoreList& list, int index, std::string_view value) {
  // The new line is built first, because after the delete the index no longer stands for this
  // entry.
  std::string line = std::string(list.NameAt(index)) + "=" + std::string(value);
  if (list.Sorted() && !list.DisableSort()) {  // a sorted list refuses SetString
    list.Delete(index);
    list.Add(std::move(line));
  } else {
    list.SetString(index, std::move(line));
  }
}

std::vector<std::string> LinesOf(const TStringList& list) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(list.Count()));
  for (const TStringEntry& entry : list.Entries()) lines.push_back(entry.text);
  return lines;
}

// Lets the desktop breathe during long loads; false when the application is closing.
bool KeepReading() {
  TApplication& application = TApplication::Instance();
  if (application.IsMainThread()) application.ProcessMessages();
  return !application.Terminated();
}

// Clears the progress text however the read ends.
struct StatusLevel {
  explicit StatusLevel(const std::string& text) { ShowStatusMessage(text); }
  ~StatusLevel() { ShowStatusMessage(""); }
  StatusLevel(const StatusLevel&) = delete;
  StatusLevel& operator=(const StatusLevel&) = delete;
};

}  // namespace

TChunkMarkers TChunkMarkers::FromDefaults(const TWebAppDefaultsList& defaults) {
  TChunkMarkers markers;
  markers.pageBegin = MarkerOf(defaults, "MacroPageBegin", "<h1>-Page:");
  markers.chunkBegin = MarkerOf(defaults, "MacroChunkBegin", "<h1>-Chunk:");
  markers.sectionBegin = MarkerOf(defaults, "MacroSectionBegin", "<h1>-Macros");
  markers.headerEnd = MarkerOf(defaults, "MacroEndMarker", "</h1>");
  // An end marker written as empty still needs something to match.
  markers.bufferEnd = defaults.IndexOfName("MacroEndBuffer") >= 0
                          ? MarkerOf(defaults, "MacroEndBuffer", "<!-- ****")
                          : std::string("<hr><!-- ****");
  return markers;
}

// The VRML test looks for ".WRL" anywhere in the path, not just at its end.
TReadChunksFromFile::TReadChunksFromFile(const TChunkFileInput& input)
    : input_(input),
      markers_(TChunkMarkers::FromDefaults(input.defaults)),
      isVrml_(FindText(input.path, ".WRL") != std::string::npos),
      chunkIndex_(input.chunks),
      pageIndex_(input.pages),
      macroIndex_(input.macros) {}

// Each file gets its own reader, so the mode and the previous pages are not carried from one file
// into the next.
void ReadChunkFile(const TChunkFileInput& input) {
  TReadChunksFromFile reader(input);
  reader.Read();
}

// With ASCHUNK the file is not even opened. When the application is closing, the loop stops early,
// but the steps after it still run for what was read.
void TReadChunksFromFile::Read() {
  if (HasOption("ASCHUNK")) return;
  const std::string appName = input_.application ? input_.application->Name() : std::string();
  const StatusLevel progress(appName + " opening " + input_.path);
  const std::string text = ReadWholeFile(input_.path);

  // A line ends at CR (with an LF right after it); a lone LF stays in the
  // line as CR.
  std::string lineWithLf;
  // "a\r\nb\nc\r" yields two lines, "a" and "b\rc"; the CR at the end adds no empty third line.
  // The view points into the text or into lineWithLf, which the next such line overwrites, so
  // whatever keeps a line must copy it.
  size_t start = 0;
  while (start < text.size() && !stopped_) {
    const size_t cr = text.find('\r', start);
    const size_t end = cr == std::string::npos ? text.size() : cr;
    std::string_view line(text.data() + start, end - start);
    if (line.find('\n') != std::string_view::npos) {
      lineWithLf.assign(line);
      std::replace(lineWithLf.begin(), lineWithLf.end(), '\n', '\r');
      line = lineWithLf;
    }
    ++lineNumber_;
    ProcessLine(line);
    if (cr == std::string::npos) break;
    start = cr + 1;
    if (start < text.size() && text[start] == '\n') ++start;
  }

  // The last page has no successor to trigger its write, so it is done here, with the page named
  // by the FINAL option as the next one.
  WriteNavigationDefaultsOrReport(FinalPage());
  if (HasOption("ASPAGE")) AddPageForFile();
}

// End markers are tested first and leave the mode alone. After one, macro lines are still taken as
// macros, but page or chunk text is dropped until a marker opens a new buffer, as is text before
// the first marker.
void TReadChunksFromFile::ProcessLine(std::string_view line) {
  if (StartsText(markers_.bufferEnd, line) || StartsText(kBodyEnd, line)) {
    // Ends the piece; the mode stays.
  } else if (StartsText(markers_.pageBegin, line)) {
    mode_ = Mode::kPage;
  } else if (StartsText(markers_.chunkBegin, line)) {
    mode_ = Mode::kChunk;
  } else if (StartsText(markers_.sectionBegin, line)) {
    mode_ = Mode::kMacros;
  } else {
    if (mode_ == Mode::kMacros) {
      ProcessMacroLine(line);
    } else if (buffer_ != nullptr) {
      buffer_->Add(std::string(line));
    }
    return;
  }
  if (!ProcessMarkerLine(line)) stopped_ = true;
}

// Returns a reference, so the case without a mode needs a static empty string; its size 0 then
// cuts nothing from the line.
const std::string& TReadChunksFromFile::ModeMarker() const {
  static const std::string kNoMarker;
  switch (mode_) {
    case Mode::kPage:
      return markers_.pageBegin;
    case Mode::kChunk:
      return markers_.chunkBegin;
    case Mode::kMacros:
      return markers_.sectionBegin;
    case Mode::kNone:
      break;
  }
  return kNoMarker;
}

bool TReadChunksFromFile::ProcessMarkerLine(std::string_view line) {
  EndBuffer();
  // "<h1>-Page:News,Latest</h1>" leaves "News,Latest</h1>" with the built-in markers; the header
  // end is found at 11 and the header becomes "News=Latest". The min is needed because an end line
  // such as "</body>" can be shorter than the marker of the current mode, and substr would throw.
  const std::string_view afterMarker = line.substr(std::min(ModeMarker().size(), line.size()));
  const size_t headerEnd = FindText(afterMarker, markers_.headerEnd);
  // A missing or empty header opens no buffer. For a macro section that is enough, since the mode
  // is already set.
  if (headerEnd == std::string_view::npos || headerEnd == 0) return true;
  // Processing messages can run other code of the application; at this point buffer_ is null, so
  // no open buffer is held across it.
  if (!KeepReading()) return false;

  const std::string header = HeaderAsLine(afterMarker.substr(0, headerEnd));
  const std::string appName = input_.application ? input_.application->Name() : std::string();
  ShowStatusMessage("-" + appName + " " + std::string(NameOfLine(header)));
  if (mode_ == Mode::kPage) {
    BeginPage(header);
  } else if (mode_ == Mode::kChunk) {
    const std::string name = NormalizeChunkName(NameOfLine(header));
    if (name.empty()) {
      AddNamelessError(header);
    } else {
      BeginBuffer(false, name);
    }
  }
  return true;
}

// Drops empty lines at the end of the piece only; those inside it stay. The chunk list owns the
// buffer, so the pointer is just let go.
void TReadChunksFromFile::EndBuffer() {
  if (buffer_ == nullptr) return;
  while (!buffer_->Empty() && (*buffer_)[buffer_->Count() - 1].empty())
    buffer_->Delete(buffer_->Count() - 1);
  buffer_ = nullptr;
}

void TReadChunksFromFile::BeginPage(std::string_view header) {
  const std::string_view rawName = NameOfLine(header);
  std::string_view rest = ValueOfLine(header);
  if (rest.empty()) rest = rawName;
  const std::string name = UpperCase(NormalizeChunkName(rawName));
  if (name.empty()) {
    AddNamelessError(header);
    return;
  }

  // Must come before the shift below. With pages A, B and C, the start of C writes the defaults of
  // B, with A as previous and C as next; only then do B and C become the two remembered pages.
  WriteNavigationDefaultsOrReport(name);
  pageBeforePrevious_ = std::move(previousPage_);
  previousPage_ = name;

  BeginBuffer(true, name);
  ++pageCount_;
  // A page line that already exists is kept, although the page's text was just replaced and the
  // page counted.
  if (pageIndex_.Find(name) >= 0) return;
  // Written with the normal name, so that the page is found by its id.
  if (rest.find(',') != std::string_view::npos) {
    pageIndex_.Add(name + "=" + std::string(rest));
  } else {
    // A header without further fields supplies only the fourth one: "News" gives "NEWS=,,,News",
    // or "NEWS=,,VRML,News" for a VRML file.
    pageIndex_.Add(name + "=" + (isVrml_ ? ",,VRML," : ",,,") + std::string(rest));
  }
}

void TReadChunksFromFile::BeginBuffer(bool isPage, const std::string& name) {
  int index = chunkIndex_.Find(name);
  if (index < 0) index = chunkIndex_.Add(name + "=" + name + "|" + input_.fileId);
  // A repeated name empties and refills the same list object, so the last text wins and pointers
  // to the buffer stay valid. The index line keeps the file id it had.
  if (TWebList* existing = input_.chunks.Buffer(index)) {
    AddError("Page/Chunk [" + name + "]; replaced in file " + input_.fileId +
             " Line: " + std::to_string(lineNumber_));
    existing->Clear();
    buffer_ = existing;
  } else {
    auto buffer = std::make_unique<TWebList>(input_.application, isPage ? "Page" : "Chunk");
    // The pointer is taken before ownership moves to the chunk list.
    buffer_ = buffer.get();
    input_.chunks.SetBuffer(index, std::move(buffer));
  }
  if (!isPage) ++chunkCount_;
}

// Splits at the first "=", so "a=b=c" defines a as "b=c". The last definition of a name wins;
// quiet silences only the report of a redefinition, not that of a malformed line.
void TReadChunksFromFile::ProcessMacroLine(std::string_view line) {
  if (line.empty() || line.starts_with(kComment)) return;
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    AddError("Macro [" + std::string(line) + "] illegal format; " + input_.path +
             " Line: " + std::to_string(lineNumber_));
    return;
  }
  const std::string_view name = line.substr(0, equals);
  const int index = macroIndex_.Find(name);
  if (index < 0) {
    macroIndex_.Add(std::string(line));
    return;
  }
  ReplaceValue(input_.macros, index, line.substr(equals + 1));
  if (!input_.quiet) {
    AddError("Macro [" + std::string(name) + "] redefined in file " + input_.fileId +
             " Line: " + std::to_string(lineNumber_));
  }
}

// Writes the defaults of previousPage_, not of the page now starting. Options
// "SEQUENCE.ON,Color=red" for B between A and C set Color to red and Defaults to
// "SEQUENCE.ON,Prev.A,Next.C". Without options nothing is written.
void TReadChunksFromFile::WriteAnimationDefaults(const std::string& next) {
  if (previousPage_.empty()) return;
  std::string items = input_.options;
  if (HasOption("ANIMATE.ON") && !next.empty()) items += ",NextAnimation." + next;
  if (HasOption("SEQUENCE.ON") || HasOption("SEQUENCE.AUTO")) {
    if (!pageBeforePrevious_.empty()) items += ",Prev." + pageBeforePrevious_;
    items += ",Next." + next;
  }
  if (items.empty()) return;
  TWebIniFileLink* link = input_.webIni;
  if (link == nullptr || link->IniFileName().empty()) return;

  TWebAppDefaultsList section(input_.application, "Defaults");
  section.LoadSection(link, previousPage_ + ".Defaults");
  // Taken before RESET clears the section, so a reset that rebuilds the same lines in the same
  // order still counts as unchanged.
  const std::vector<std::string> before = LinesOf(section);
  if (HasOption("RESET")) section.Clear();
  std::string plainItems;
  for (const std::string_view item : SplitCommas(items)) {
    if (item.empty()) continue;
    if (item.find('=') != std::string_view::npos) {
      section.SetValue(NameOfLine(item), ValueOfLine(item));
    } else {
      if (!plainItems.empty()) plainItems += ',';
      plainItems += item;
    }
  }
  section.SetValue("Defaults", plainItems);
  // Unchanged sections are not rewritten: a load then costs no file writes.
  if (LinesOf(section) == before || link->IsReadOnly()) return;
  section.SaveSection();
}

void TReadChunksFromFile::WriteNavigationDefaultsOrReport(const std::string& next) {
  try {
    WriteAnimationDefaults(next);
  } catch (const std::exception& error) {
    // A configuration file we cannot write must not cost the rest of the chunks.
    AddError("Page [" + previousPage_ + "] defaults not written; " + error.what());
  }
}

// For file id NEWS and path news.htm the line is "NEWS=NEWS,,,news.htm"; an existing page of that
// id is left alone.
void TReadChunksFromFile::AddPageForFile() {
  if (pageIndex_.Find(input_.fileId) >= 0) return;
  pageIndex_.Add(input_.fileId + "=" + input_.fileId + ",," + (isVrml_ ? "VRML," : ",") +
                 input_.path);
}

void TReadChunksFromFile::AddNamelessError(std::string_view header) {
  AddError("Page/Chunk [" + std::string(header) + "] has no name; file " + input_.fileId +
           " Line: " + std::to_string(lineNumber_));
}

// A message goes to the callback when there is one, otherwise to the error list, not to both.
void TReadChunksFromFile::AddError(const std::string& text) {
  if (input_.addError) {
    input_.addError(text);
  } else {
    input_.errors.Add(text);
  }
}

// Matches anywhere in the options text, even inside another item, so a new option name must not
// contain an existing one.
bool TReadChunksFromFile::HasOption(std::string_view option) const {
  return FindText(input_.options, option) != std::string::npos;
}

std::string TReadChunksFromFile::FinalPage() const {
  constexpr std::string_view kFinal = "FINAL.";
  const size_t at = FindText(input_.options, kFinal);
  if (at == std::string::npos) return {};
  const size_t from = at + kFinal.size();
  // "FINAL.home,RESET" gives "HOME". Without a later comma the count becomes huge and substr stops
  // at the end of the text.
  const size_t comma = input_.options.find(',', from);
  return UpperCase(std::string_view(input_.options).substr(from, comma - from));
}

}  // namespace tralvo
