// The macros of TWebApp that reach outside the page: a chunk called with
// positional parameters (params), branded static files (brandfile) and
// programs (shell, start).
//
// Brand files are read only from the directories the application names
// (chunk, export and brand directories and the hub's document root), by
// their real path, so neither ".." nor a symbolic link leads elsewhere.
// Programs run from an argument vector, never through a shell, and never
// with a command line that a value of the surfer went into.
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "base/TextUtil.h"
#include "hubinfo/WebInfoU.h"
#include "macros/WebAppText.h"
#include "macros/webapp.h"
#include "platform/Paths.h"
#include "production/MacroParams.h"
#include "production/ZnTagLst.h"

// POSIX leaves the declaration of environ to the program. SpawnProgram hands it on, so a started
// program gets the environment of this process.
extern char** environ;

namespace tralvo {

namespace {

namespace fs = std::filesystem;

// ---- Files ------------------------------------------------------------------------

std::optional<fs::path> RealPath(std::string_view path) {
  // An empty name gives no path, so a directory setting left empty adds nothing to the roots in
  // ConfinedFile. A path that doesn't exist ends the same way, because canonical reports an error
  // for it.
  if (path.empty()) return std::nullopt;
  std::error_code error;
  fs::path real = fs::canonical(fs::path(NativePath(path)), error);
  if (error) return std::nullopt;
  return real;
}

// Compares whole path components, where a plain prefix test would take /a/bc for a file below
// /a/b; here the relative path is ../bc and fails. The root itself gives "." and fails too. The
// comparison is purely lexical, so both paths must already be real paths.
bool IsBelow(const fs::path& file, const fs::path& root) {
  const fs::path relative = file.lexically_relative(root);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// The real path of an existing regular file below one of the roots.
std::optional<fs::path> ConfinedFile(std::string_view path, const std::vector<std::string>& roots) {
  const std::optional<fs::path> real = RealPath(path);
  if (!real) return std::nullopt;
  std::error_code error;
  if (!fs::is_regular_file(*real, error)) return std::nullopt;
  for (const std::string& root : roots) {
    const std::optional<fs::path> base = RealPath(root);
    // Returns the resolved path instead of the requested one, so the caller opens the file by the
    // name that was compared with the roots.
    if (base && IsBelow(*real, *base)) return real;
  }
  return std::nullopt;
}

std::optional<std::string> ReadFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // For an empty file this insertion sets the fail state of the text stream. That state isn't
  // tested, so the result is an empty string and not nullopt.
  text << in.rdbuf();
  return text.str();
}

std::string Backslashed(std::string text) {
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

// ---- Brand file text --------------------------------------------------------------

bool IsMacroNameChar(char c) {
  // The cast matters where char is signed: bytes from 128 up would be negative there and count as
  // control characters, which would end a name at its first non-ASCII byte.
  return std::string_view(" \t\r\n%=|<>\"").find(c) == std::string_view::npos &&
         static_cast<unsigned char>(c) >= 32;
}

// The end of the tag that starts at `start` (its ">" outside double
// quotes); npos when it has none.
size_t TagEnd(std::string_view text, size_t start) {
  bool quoted = false;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == '>' && !quoted) return i;
  }
  return std::string_view::npos;
}

// The tag without its bare word STATIC.
std::string WithoutStaticWord(std::string tag) {
  for (size_t at = FindText(tag, "STATIC"); at != std::string::npos;
       at = FindText(tag, "STATIC", at + 1)) {
    const bool startsWord = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t');
    const size_t after = at + 6;
    const bool endsWord = after >= tag.size() || tag[after] == ' ' || tag[after] == '>' ||
                          tag[after] == '\t' || tag[after] == '/';
    if (startsWord && endsWord) {
      // Takes the blank in front along with the six letters, so HREF=x STATIC CLASS=y becomes
      // HREF=x CLASS=y. The word counts only between delimiters; a file name such as STATICS.htm
      // stays whole.
      tag.erase(at - 1, 7);
      return tag;
    }
  }
  return tag;
}

// ---- Programs ---------------------------------------------------------------------

// Blanks separate arguments; double quotes group blanks into one and are
// dropped.
std::vector<std::string> CommandArguments(std::string_view commandLine) {
  // Quotes may open inside an argument: a"b c"d gives the single argument ab cd. A quote that
  // isn't closed runs to the end of the line, and a backslash is an ordinary character.
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false;
  bool inArgument = false;
  for (char c : commandLine) {
    if (c == '"') {
      quoted = !quoted;
      // Marks an argument as begun even when nothing stands between the quotes, so "" passes an
      // empty argument instead of vanishing.
      inArgument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) arguments.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

bool IsExecutableFile(const std::string& path) {
  std::error_code error;
  // The regular file test comes first because access also grants X_OK for a directory that may be
  // searched.
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The file a program name runs: a name with a delimiter as it is (native),
// any other searched along PATH. Empty when there is none.
std::string ProgramFile(const std::string& program) {
  if (program.find_first_of("/\\:") != std::string::npos) {
    const std::string path = NativePath(program);
    return IsExecutableFile(path) ? path : std::string();
  }
  const char* searchPath = std::getenv("PATH");
  std::string_view directories = searchPath != nullptr ? searchPath : "/usr/bin:/bin";
  while (!directories.empty()) {
    const size_t colon = directories.find(':');
    std::string directory(directories.substr(0, colon));
    // Without the test for npos, colon + 1 would wrap to 0 and substr would return the whole list
    // again, so the loop would not end.
    directories =
        colon == std::string_view::npos ? std::string_view() : directories.substr(colon + 1);
    // An empty entry, by convention the current directory, is skipped: "/a::/b" searches /a and
    // /b.
    if (directory.empty()) continue;
    const std::string candidate = IncludeTrailingDelimiter(directory) + program;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

// Starts the program; its input is the null device. The process id, or -1.
pid_t SpawnProgram(const std::string& file, const std::vector<std::string>& arguments) {
  // The vector points into the strings of arguments, which must stay unchanged until posix_spawn
  // returns. The first argument is the name as it was written, while file names what is really
  // run. The closing null pointer ends the list.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno, and pid has no defined value
  // after a failure, hence the explicit -1.
  return error == 0 ? pid : -1;
}

void WaitForProgram(pid_t pid) {
  int status = 0;
  // A signal can interrupt the wait, which is then repeated. Another error, such as a child
  // already collected, ends it. The exit status is dropped.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// ---- params -----------------------------------------------------------------------

void TWebApp::DoParams(const TWebMacroParams& p) {
  // p1 reads chunk,prefix,separator: "row,cell,;" sends the chunk row with the values cell1, cell2
  // and so on, split at ";". Without a prefix the names start with dyn, and without a separator a
  // comma is used. A separator that is present but empty passes p.rest as one value.
  const TMacroParamSplit chunkSplit = SplitMacroParam(p.p1, ',');
  const TMacroParamSplit prefixSplit = SplitMacroParam(chunkSplit.rest, ',');
  const std::string chunk(chunkSplit.first);
  std::string prefix = ExpandString(prefixSplit.first);
  if (prefix.empty()) prefix = "dyn";
  const std::string separator = prefixSplit.found ? std::string(prefixSplit.rest) : ",";

  std::vector<std::string> pieces;
  if (separator.empty()) {
    pieces.push_back(ExpandString(p.rest));
  } else {
    // The added separator closes the last piece: "a;b" becomes "a;b;" and gives a and b. An empty
    // p.rest still gives one empty piece, so the first name is set in that case too.
    const std::string values = p.rest + separator;
    std::string_view remaining = values;
    while (!remaining.empty()) {
      const TMacroParamSplit piece = SplitMacroParamAt(remaining, separator);
      pieces.push_back(ExpandString(piece.first));
      if (!piece.found) break;
      remaining = piece.rest;
    }
  }

  // A params call inside the chunk may use the same names: the values they
  // had before come back afterwards.
  struct Saved {
    std::string name;
    std::string value;
  };
  std::vector<Saved> saved;
  TWebValueList* literals = SessionLiterals();
  if (literals != nullptr) {
    // The pieces were expanded before the first literal changes here, so a nested call that passes
    // dyn1 on reads its caller's value. The old value has to be saved before SetValue replaces it.
    for (size_t i = 0; i < pieces.size(); ++i) {
      const std::string name = prefix + std::to_string(i + 1);
      saved.push_back({name, literals->ValueOf(name)});
      literals->SetValue(name, pieces[i]);
    }
  }
  // Restoring in a destructor brings the values back also when SendMacro leaves by an exception.
  // The list is asked for again instead of being kept across the call, and without one nothing is
  // restored.
  struct Restore {
    TWebApp& app;
    std::vector<Saved>& saved;
    ~Restore() {
      if (TWebValueList* list = app.SessionLiterals())
        for (const Saved& entry : saved) list->SetValue(entry.name, entry.value);
    }
  } restore{*this, saved};
  SendMacro(chunk);
}

// ---- brandfile --------------------------------------------------------------------

std::vector<std::string> TWebApp::AllowedFileRoots() const {
  std::vector<std::string> roots = {AppDefault("ChunkDir"), AppDefault("ExportDir"),
                                    AppDefault("BrandDir")};
  if (const auto* info = dynamic_cast<const TWebInfo*>(WebInfo())) {
    std::string documentRoot = Trim(info->ReadHubValue("DocumentRoot"));
    // A relative document root counts from the hub's directory. When the hub names none, the empty
    // entry added below matches no file.
    if (!documentRoot.empty() && !IsAbsolutePath(documentRoot))
      documentRoot = IncludeTrailingDelimiter(info->HubDirectory()) + documentRoot;
    roots.push_back(documentRoot);
  }
  return roots;
}

std::string TWebApp::BrandFileName(std::string name) const {
  const std::string brandDir = AppDefault("BrandDir");
  // A name with ".." keeps its form, without prefix removal or added extension; ConfinedFile
  // decides on the real path it leads to.
  if (name.find("..") != std::string::npos) return brandDir + Backslashed(name);
  const std::string exportUrl = AppDefault("ExportURL");
  if (!exportUrl.empty() && StartsText(exportUrl, name)) name.erase(0, exportUrl.size());
  name = Backslashed(name);
  // The dot is looked for in the whole name, directories included: news becomes news.htm, but
  // v1.2/news gets no extension.
  if (name.find('.') == std::string::npos) name += ".htm";
  return brandDir + name;
}

// Works in two passes. The first replaces %=name=% and doesn't scan the inserted values for macros
// again; the second rewrites links, including those that came in with a value. With mapFile set,
// only AREA tags are rewritten.
std::string TWebApp::BrandText(std::string text, bool mapFile) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "%=") == 0) {
      size_t end = i + 2;
      while (end < text.size() && IsMacroNameChar(text[end])) ++end;
      // A name must be non-empty and run straight up to "=%". Otherwise the text is copied one
      // character at a time, so a lone "%=" stays in the page.
      if (end > i + 2 && text.compare(end, 2, "=%") == 0) {
        const std::string name = text.substr(i + 2, end - i - 2);
        const std::string session = std::to_string(CurrentSession());
        if (name == "0" || SameText(name, "Session")) {
          out += session;
        } else if (SameText(name, "RandomSession")) {
          const int sum = SecureRandomBelow(65535) + SecureRandomBelow(65535);
          // A sum of six digits is cut to its first five: 123456 becomes 12345.
          out += session + "." + std::to_string(sum).substr(0, 5);
        } else if (SameText(name, "CgiApp")) {
          out += CgiApp();
        } else {
          out += LookupValue(name);
        }
        i = end + 2;
        continue;
      }
    }
    out += text[i++];
  }

  const std::string pageId = GetPageID();
  std::string linked;
  linked.reserve(out.size());
  for (size_t i = 0; i < out.size();) {
    std::string_view rest = std::string_view(out).substr(i);
    const char* attribute = nullptr;
    if (StartsText("<AREA ", rest))
      attribute = "HREF";
    else if (!mapFile && StartsText("<A HREF=", rest))
      attribute = "HREF";
    else if (!mapFile && StartsText("<FRAME ", rest))
      attribute = "SRC";
    const size_t end = attribute != nullptr ? TagEnd(out, i) : std::string::npos;
    // Covers both a position without a matching tag and a tag that isn't closed; either way one
    // character is copied and the scan goes on.
    if (end == std::string::npos) {
      linked += out[i++];
      continue;
    }
    const std::string tag = out.substr(i, end - i + 1);
    TznTagList items(tag);
    if (items.HasWord("STATIC")) {
      linked += WithoutStaticWord(tag);
    } else {
      const std::string value(items.UnquotedValue(attribute));
      const bool pageFile = FindText(value, ".htm") != std::string::npos ||
                            FindText(value, ".txt") != std::string::npos;
      // Only links to .htm or .txt files without a colon become jump URLs. A colon marks a value
      // with a scheme, such as mailto:, which stays as written.
      if (!value.empty() && value.find(':') == std::string::npos && pageFile) {
        items.SetValue(attribute, GetJumpURL(pageId, value));
        linked += items.Text();
      } else {
        linked += tag;
      }
    }
    i = end + 1;
  }
  return linked;
}

void TWebApp::DoBrandFile(const TWebMacroParams& p) {
  TWebAppOutput* output = WebOutput();
  if (output == nullptr) return;
  std::string name = Trim(p.p1);
  if (SameText(name, "Command")) name = RequestCommand();
  const std::string fallback = Trim(p.rest);
  const std::vector<std::string> roots = AllowedFileRoots();

  std::optional<fs::path> file = ConfinedFile(BrandFileName(name), roots);
  // The fallback skips BrandFileName, so it must be written with its extension and without the
  // export URL.
  if (!file && !fallback.empty())
    file = ConfinedFile(AppDefault("BrandDir") + Backslashed(fallback), roots);
  if (!file) {
    output->SendError("BrandFile: file not found: " + name);
    return;
  }
  const std::optional<std::string> text = ReadFileText(*file);
  if (!text) {
    output->SendError("BrandFile: cannot read " + name);
    return;
  }
  SendText(BrandText(*text, FindText(name, ".map") != std::string::npos));
}

// ---- shell, start -----------------------------------------------------------------

std::vector<std::string> TWebApp::ProgramArguments(std::string_view programAndParameters,
                                                   bool* refused, std::string* commandLine) {
  const TWebMacroParams p = SplitWebMacroParams(programAndParameters);
  const std::string text = p.target + " " + p.command;
  bool fromSurfer = FromSessionLiteral();

  // The command line as the application alone makes it, with the
  // surfer's literals and text areas hidden; any difference to the real
  // expansion means a value of the surfer went into it.
  std::string withoutSurfer;
  {
    // Expands the text twice, first with the surfer's values hidden. If a literal holds Ann,
    // "report %=name=%" gives two different lines and is refused. A macro whose text changes from
    // one expansion to the next is refused as well.
    hiddenLiterals_->Clear();
    hideSurferValues_ = true;
    // The block must close before the real expansion: with the values still hidden, both texts
    // would agree. The destructor ends the hiding also when ExpandString throws.
    struct Unhide {
      TWebApp& app;
      ~Unhide() {
        app.hideSurferValues_ = false;
        app.hiddenLiterals_->Clear();
      }
    } unhide{*this};
    withoutSurfer = ExpandString(text);
  }
  const std::string expanded = ExpandString(text);
  fromSurfer = fromSurfer || FromSessionLiteral() || expanded != withoutSurfer;
  if (commandLine != nullptr) *commandLine = expanded;
  if (refused != nullptr) *refused = fromSurfer;
  // An empty result can also mean a blank command line, so a caller has to look at refused to tell
  // the two apart.
  if (fromSurfer) return {};
  return CommandArguments(expanded);
}

void TWebApp::DoProgram(const TWebMacroParams& p, std::string_view macro, bool wait) {
  TWebAppOutput* output = WebOutput();
  if (output == nullptr || !DynamicPage() || !Producing()) return;
  const std::string programAndParameters =
      p.command.empty() ? p.target : p.target + "," + p.command;
  bool refused = false;
  std::string commandLine;
  std::vector<std::string> arguments =
      ProgramArguments(programAndParameters, &refused, &commandLine);
  // Tested before the failure text is built, because commandLine then holds the surfer's value and
  // would be sent out with the error.
  if (refused) {
    output->SendComment("refused");
    return;
  }
  const std::string failure = "Unable to " + std::string(macro) + " [" + commandLine + "]";
  if (arguments.empty()) {
    output->SendError(failure);
    return;
  }
  std::string file;
  // A dot anywhere in the line, parameters included, skips the .exe attempt: "report" tries
  // report.exe and then report, "report a.txt" tries report alone.
  if (commandLine.find('.') == std::string::npos) file = ProgramFile(arguments.front() + ".exe");
  if (file.empty()) file = ProgramFile(arguments.front());
  const pid_t pid = file.empty() ? -1 : SpawnProgram(file, arguments);
  if (pid < 0) {
    output->SendError(failure);
    return;
  }
  if (wait) {
    WaitForProgram(pid);
    return;
  }
  // A program that isn't waited for stays a zombie after its end until waitpid collects it. Ended
  // ones are collected here before the new id is added.
  ReapStartedPrograms();
  startedPrograms_.push_back(pid);
}

void TWebApp::ReapStartedPrograms() {
  std::erase_if(startedPrograms_, [](int pid) {
    int status = 0;
    // With WNOHANG, 0 means still running and keeps the entry. An ended program returns its id and
    // an error -1; both drop the entry, since there is nothing left to wait for.
    return ::waitpid(pid, &status, WNOHANG) != 0;
  });
}

}  // namespace tralvo
