// Files posted with a request: kept under a new name and listed in
// UploadedFiles at the start of every request.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/TextUtil.h"
#include "core/WebBase.h"
#include "platform/Paths.h"
#include "server/cgiserv.h"

namespace tralvo {
namespace {

// One posted file: key=[path] size type [source].
struct PostedFile {
  std::string key;
  std::string path;
  std::string size;
  std::string type;
  std::string source;
};

// The text between "[" at `from` and the next "]"; `from` moves past it.
std::string Bracketed(std::string_view text, size_t& from) {
  while (from < text.size() && text[from] == ' ') ++from;
  if (from >= text.size() || text[from] != '[') return {};
  const size_t close = text.find(']', from + 1);
  const size_t end = close == std::string_view::npos ? text.size() : close;
  std::string inside(text.substr(from + 1, end - from - 1));
  from = close == std::string_view::npos ? text.size() : close + 1;
  return inside;
}

std::string Word(std::string_view text, size_t& from) {
  while (from < text.size() && text[from] == ' ') ++from;
  const size_t end = std::min(text.find(' ', from), text.size());
  std::string word(text.substr(from, end - from));
  from = end;
  return word;
}

PostedFile ParsePostedFile(std::string_view line) {
  PostedFile file;
  file.key = std::string(NameOfLine(line));
  const std::string_view rest = ValueOfLine(line);
  size_t at = 0;
  file.path = Bracketed(rest, at);
  file.size = Word(rest, at);
  file.type = Word(rest, at);
  file.source = Bracketed(rest, at);
  return file;
}

int64_t SizeNumber(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return -1;
  return value;
}

// The runner's name "ws1234.tmp" becomes "zn1234.tmp" in the same directory.
std::string KeptName(const std::string& path) {
  const std::string directory = ExtractFilePath(path);
  std::string name = ExtractFileName(path);
  const size_t ws = FindText(name, "ws");
  if (ws == std::string::npos)
    name.insert(0, "x");
  else
    name.replace(ws, 2, "zn");
  return directory + name;
}

bool IsInside(const std::filesystem::path& target, const std::string& directory) {
  std::error_code error;
  const std::filesystem::path base =
      std::filesystem::weakly_canonical(NativePath(directory), error);
  if (error) return false;
  const std::filesystem::path relative = target.lexically_relative(base.lexically_normal());
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace

void TWebBasicApp::RegisterUploadedFiles() {
  uploadedFiles_->Clear();
  TWebCGIWINServer* server = dynamic_cast<TWebCGIWINServer*>(RequestServer());
  if (server == nullptr) return;
  const TWebIniList& posted = *server->FormFiles();
  if (posted.Empty()) return;  // most requests: spares the directories and the number text
  // The runner puts uploads where it puts long posted values; a request
  // description naming another place is not followed.
  const std::vector<std::string> allowed = server->ExternalDirectories();
  const std::string session = std::to_string(CurrentSession());
  for (int i = 0; i < posted.Count(); ++i) {
    const PostedFile file = ParsePostedFile(posted[i]);
    if (file.path.empty()) continue;
    std::string saveAs = KeptName(file.path);
    bool keepNow = true;
    bool keepOnExit = false;
    const int64_t size = SizeNumber(file.size);
    OnUploaded(this, file.key, file.path, file.type, file.source, size, saveAs, keepNow,
               keepOnExit);
    if (!keepNow || saveAs.empty() || saveAs == file.path) continue;

    std::error_code error;
    const std::filesystem::path source =
        std::filesystem::weakly_canonical(NativePath(file.path), error);
    const std::filesystem::path target =
        std::filesystem::weakly_canonical(NativePath(saveAs), error);
    bool confined = false;
    for (const std::string& directory : allowed)
      confined = confined || (IsInside(source, directory) && IsInside(target, directory));
    if (!confined) {
      AddError("Uploaded file [" + file.path + "] not kept: outside the upload directories");
      continue;
    }
    const bool sourceExists = FileExists(file.path);
    const bool targetExists = FileExists(saveAs);
    if (!targetExists || sourceExists) {
      // A kept file of the same name is never replaced.
      if (targetExists) continue;
      if (std::rename(NativePath(file.path).c_str(), NativePath(saveAs).c_str()) != 0) continue;
    }
    uploadedFiles_->AddUploadedFile(saveAs, session, size, file.type, file.source, keepOnExit);
  }
}

}  // namespace tralvo
