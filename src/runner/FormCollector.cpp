/*
 * Turns posted fields, uploads and raw bodies into description lines, keeping short values inline
 * and writing the rest to the spool. Fields and uploads share one count, which is checked before
 * anything is stored. An upload in pieces needs BeginUpload, AppendUpload and EndUpload in that
 * order, because its line can only be completed when the total size is known. A failing call
 * leaves its reason in error_, and a flag tells limits apart from spool failures.
 */
#include "runner/FormCollector.h"

#include "platform/Paths.h"

namespace tralvo {
namespace {

// The file name without any directory part a browser sent along, and
// without the characters that would break the bracketed field.
std::string SafeFileName(std::string_view fileName) {
  // Both delimiters count, whatever the client's system: "C:\docs\a.txt" and "/tmp/a.txt" both
  // give "a.txt".
  const size_t slash = fileName.find_last_of("/\\");
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  std::string safe;
  for (const char c : fileName) {
    if (c == '\r' || c == '\n' || c == '\0') continue;
    // The name later stands between brackets, so "a[1].txt" becomes "a_1_.txt".
    safe.push_back(c == ']' || c == '[' ? '_' : c);
  }
  return safe;
}

// One word: no blanks or control characters.
std::string SafeContentType(std::string_view type) {
  std::string safe;
  for (const char c : type) {
    // Blanks separate the parts of an upload line, so "text/html; charset=x" is kept as
    // "text/html;charset=x". Without the cast, bytes from 0x80 up could compare as negative and be
    // dropped.
    if (static_cast<unsigned char>(c) > ' ') safe.push_back(c);
  }
  return safe.empty() ? "application/octet-stream" : safe;
}

}  // namespace

// Appends to text without clearing it. "[a=b" becomes "%5Ba%3Db", while a "[" or ";" further
// inside the name stays as it is.
void AppendSafeLineName(std::string& text, std::string_view name) {
  // Whole runs between the encoded characters go in one append.
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const char* code = nullptr;
    if (c == '\r')
      code = "%0D";
    else if (c == '\n')
      code = "%0A";
    else if (c == '=')
      code = "%3D";
    else if (c == '\0')
      code = "%00";
    else if (i == 0 && c == '[')
      code = "%5B";
    else if (i == 0 && c == ';')
      code = "%3B";
    if (code == nullptr) continue;
    text.append(name.substr(start, i - start));
    text += code;
    start = i + 1;
  }
  // Appends what follows the last encoded character, or the whole name when there was none. start
  // may equal the size, for which substr gives an empty piece.
  text.append(name.substr(start));
}

std::string SafeLineName(std::string_view name) {
  std::string safe;
  safe.reserve(name.size());
  AppendSafeLineName(safe, name);
  return safe;
}

std::string EncodedLineValue(std::string_view value) {
  std::string encoded;
  encoded.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\r') {
      // The LF of a CR LF pair is skipped, so the pair gives one encoded break and not two.
      if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
      encoded += "%0D%0A";
    } else if (c == '\n') {
      encoded += "%0D%0A";
    } else if (c != '\0') {
      encoded.push_back(c);
    }
  }
  return encoded;
}

void AppendSafeLineValue(std::string& text, std::string_view value) {
  // Whole runs between the dropped characters go in one append.
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c != '\r' && c != '\n' && c != '\0') continue;
    text.append(value.substr(start, i - start));
    start = i + 1;
  }
  text.append(value.substr(start));
}

std::string SafeLineValue(std::string_view value) {
  std::string safe;
  safe.reserve(value.size());
  AppendSafeLineValue(safe, value);
  return safe;
}

bool FormCollector::CountField() {
  // Counts before comparing, so with a limit of 100 the 101st call fails, and so does each later
  // one.
  if (++fieldCount_ <= limits_.maxFields) return true;
  error_ = "too many form fields";
  limitExceeded_ = true;
  return false;
}

bool FormCollector::AddField(std::string_view name, std::string_view value) {
  if (!CountField()) return false;
  const std::string key = SafeLineName(name);
  // The limit applies to the raw value; encoding can still lengthen the line, as a lone LF grows
  // from one byte to six. A spooled value is written unencoded, and its line states the raw
  // length.
  if (value.size() <= limits_.maxInlineValue) {
    content_.literals.push_back(key + "=" + EncodedLineValue(value));
    return true;
  }
  const std::string path = spool_.WriteFile("wx", value, &error_);
  if (path.empty()) return false;
  content_.externals.push_back(key + "=" + path + " " + std::to_string(value.size()));
  return true;
}

bool FormCollector::BeginUpload(std::string_view name, std::string_view fileName,
                                std::string_view contentType) {
  if (!CountField()) return false;
  if (++uploadCount_ > limits_.maxUploads) {
    error_ = "too many uploaded files";
    limitExceeded_ = true;
    return false;
  }
  if (!spool_.Open("ws", &uploadPath_, &error_)) return false;
  // The size belongs between these two halves, as in "doc=[path] 12 text/plain [a.txt]", so both
  // wait in members until EndUpload.
  uploadLineStart_ = SafeLineName(name) + "=[" + uploadPath_ + "] ";
  uploadTail_ = " " + SafeContentType(contentType) + " [" + SafeFileName(fileName) + "]";
  uploadSize_ = 0;
  return true;
}

bool FormCollector::AppendUpload(std::string_view data) {
  uploadSize_ += data.size();
  return spool_.Append(data, &error_);
}

void FormCollector::EndUpload() {
  spool_.Close();
  // The path doubles as the mark of an open upload: it is cleared below, so a second call adds no
  // second line.
  if (uploadPath_.empty()) return;
  content_.files.push_back(uploadLineStart_ + std::to_string(uploadSize_) + uploadTail_);
  uploadPath_.clear();
}

bool FormCollector::AddUpload(std::string_view name, std::string_view fileName,
                              std::string_view contentType, std::string_view content) {
  if (!BeginUpload(name, fileName, contentType)) return false;
  // The upload is ended even after a failed write, so that the spool file is closed; the caller
  // still learns of the failure from the result.
  const bool written = AppendUpload(content);
  EndUpload();
  return written;
}

bool FormCollector::KeepBody(std::string_view body) {
  // An empty body is a success that creates no file and leaves contentFile empty.
  if (body.empty()) return true;
  content_.contentFile = spool_.WriteFile("wc", body, &error_);
  return !content_.contentFile.empty();
}

}  // namespace tralvo
