// Collects the posted values of one request as the lines of the request
// description's "Form Literal", "Form External" and "Form File" sections:
// names made safe for a name=value line, multi-line values encoded with
// %0D%0A, long values and uploads written to spool files. Both runners feed
// it: from URL-encoded bodies, from multipart parts (whole or in pieces).
// One request's thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runner/RunnerConfig.h"
#include "runner/SpoolDirectory.h"

namespace tralvo {

struct FormContent {
  std::vector<std::string> literals;   // name=value
  std::vector<std::string> externals;  // name=path length
  std::vector<std::string> files;      // name=[path] size type [file name]
  std::string contentFile;             // a body that is no form, kept whole
};

class FormCollector {
 public:
  FormCollector(SpoolDirectory& spool, const RunnerLimits& limits)
      : spool_(spool), limits_(limits) {}

  // False (with Error()) when the request has too many fields or a spool
  // file could not be written; the request is then refused.
  bool AddField(std::string_view name, std::string_view value);
  bool AddUpload(std::string_view name, std::string_view fileName, std::string_view contentType,
                 std::string_view content);
  // An upload whose content comes in pieces.
  bool BeginUpload(std::string_view name, std::string_view fileName, std::string_view contentType);
  bool AppendUpload(std::string_view data);
  void EndUpload();
  // A body that is neither URL-encoded nor multipart goes whole to a file.
  bool KeepBody(std::string_view body);

  const FormContent& Content() const { return content_; }
  const std::string& Error() const { return error_; }
  // The failure was a limit (too many fields or uploads), not a spool file.
  bool LimitExceeded() const { return limitExceeded_; }

 private:
  bool CountField();

  SpoolDirectory& spool_;
  const RunnerLimits& limits_;
  FormContent content_;
  std::string error_;
  bool limitExceeded_ = false;
  size_t fieldCount_ = 0;
  size_t uploadCount_ = 0;
  // The upload being received in pieces.
  std::string uploadLineStart_;
  std::string uploadTail_;
  std::string uploadPath_;
  size_t uploadSize_ = 0;
};

// A name as it may stand before the "=" of a description line: CR, LF, "="
// and NUL written %0D, %0A, %3D, %00, and a leading "[" (which would start a
// section) or ";" written %5B, %3B.
std::string SafeLineName(std::string_view name);
void AppendSafeLineName(std::string& text, std::string_view name);
// A one-line value: CR LF, a lone CR and a lone LF each become %0D%0A, NUL
// is dropped.
std::string EncodedLineValue(std::string_view value);
// A value for a header-like line: CR, LF and NUL dropped.
std::string SafeLineValue(std::string_view value);
void AppendSafeLineValue(std::string& text, std::string_view value);

}  // namespace tralvo
