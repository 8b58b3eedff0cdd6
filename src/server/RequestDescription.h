// The request description parser: finds the sections of the text that a
// runner writes for each request, and the macro adjustment of posted
// values. Pure text work over a view of the caller's bytes; any byte
// sequence parses. Layout and limits: docs/formats/request-description.md.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/cgivars.h"

namespace tralvo {

// Splits a request description into its sections once. A header is a line
// (at the start of the text or after a line feed) that reads "[" + name +
// "]" followed by CR LF, LF or the end of the text. A section's content runs
// to the line break before the next line that begins with "[" (a header or
// not), or to the end of the text. The views point into `text`, which must
// outlive the parser.
class TRequestDescription {
 public:
  explicit TRequestDescription(std::string_view text);

  // The content of the first section of that name (ignoring case); empty
  // when there is none.
  std::string_view Section(std::string_view name) const;
  std::string_view Section(TRequestSection section) const {
    return Section(RequestSectionName(section));
  }
  bool HasSection(std::string_view name) const;

  struct Part {
    std::string_view name;
    std::string_view content;
  };
  // Every header found, in text order (names may repeat).
  const std::vector<Part>& Parts() const { return parts_; }

 private:
  const Part* Find(std::string_view name) const;

  std::vector<Part> parts_;
};

// Neutralises macro calls in posted text: wherever "%=" is not followed by
// "." and a "=%" occurs at or after the "=" of that "%=", a "." is inserted
// after it, so %=Name=% reads %=.Name=%. Linear in the length of the text.
std::string AdjustForMacros(std::string_view text);

}  // namespace tralvo
