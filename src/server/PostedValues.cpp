/*
 * Distributes the posted values of a request over the lists that hold them. SortFormLiterals moves
 * lines by name and shape, SortExternalValues loads values from files and may hand a short one
 * back to the form literals, and ReadCookies cuts the cookie text into lines. Nothing is kept
 * between calls: the functions edit the caller's lists and delete a line once its value has been
 * moved.
 */
#include "server/PostedValues.h"

#include <exception>
#include <string>
#include <vector>

#include "base/TextUtil.h"
#include "server/FileText.h"

namespace tralvo {

namespace {

std::string_view TrimLeadingBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// The cookie header's text, taken out of extraHeaders when it came as a
// "Cookie: ..." line; empty when there is none.
std::string TakeCookieText(TWebStringList& extraHeaders) {
  std::string text = extraHeaders.ValueOf(kHeaderCookie);
  if (!text.empty()) return text;
  for (int i = 0; i < extraHeaders.Count(); ++i) {
    const std::string& line = extraHeaders[i];
    const size_t colon = line.find(':');
    if (colon == std::string::npos || !SameText(std::string_view(line).substr(0, colon), "cookie"))
      continue;
    // The line can refer to the list's own storage, so its text is copied out before Delete.
    text = line.substr(colon + 1);
    extraHeaders.Delete(i);
    return text;
  }
  return {};
}

// Codes 32 to 127 pass, so a tab or any byte above 127 fails. An empty line passes.
bool IsPrintableAscii(std::string_view line) {
  for (char c : line) {
    const unsigned char code = static_cast<unsigned char>(c);
    if (code < 0x20 || code > 0x7F) return false;
  }
  return true;
}

// Replacing an existing line keeps its place in the list and avoids a second line for the same
// field.
void ReplaceOrAddLine(TWebStringList& list, std::string_view name, std::string_view value) {
  std::string line = std::string(name) + "=" + std::string(value);
  const int index = list.IndexOfName(name);
  if (index >= 0)
    list.SetString(index, std::move(line));
  else
    list.Add(std::move(line));
}

// Adds an item with the lines of the file the request names, or the error
// line when the policy refuses it or it cannot be read; true when read.
bool AddExternalItem(TWebListCollection& collection, std::string name, std::string_view path,
                     const TExternalFilePolicy& policy) {
  const std::optional<std::string> resolved = policy.Resolve(path);
  // The resolved path is opened, not the one from the request, and nothing is read when the policy
  // gives no path.
  const std::optional<std::string> content =
      resolved ? ReadRegularFile(*resolved, TWebListCollection::kMaxFileBytes, true) : std::nullopt;
  if (!content) {
    collection.AddUnreadable(std::move(name), path);
    return false;
  }
  collection.Add(std::move(name)).List().SetText(*content);
  return true;
}

// Sorts one external line; true when it leaves externalValues.
bool SortExternalLine(const std::string& line, TWebStringList& formLiterals,
                      TWebListCollection& textAreas, TWebListCollection& dbMemos,
                      const TExternalSortOptions& options) {
  const std::string_view name = NameOfLine(line);
  std::string_view path;
  std::string_view length;
  // The length is split off so that it does not become part of the file path. The name and the
  // path are views into the line, which must therefore stay unchanged until the sorting of it is
  // done.
  SplitExternalReference(ValueOfLine(line), path, length);
  if (name.find('@') != std::string_view::npos) {
    // The result is not needed here: the line leaves in either case, and dbMemos holds the content
    // or the error line.
    AddExternalItem(dbMemos, std::string(name), path, *options.policy);
    return true;
  }
  // An unreadable value keeps its line: the error text is no posted value.
  if (!AddExternalItem(textAreas, std::string(name), path, *options.policy)) return false;
  // The item that AddExternalItem has just added is the last one.
  const TWebStringList& lines = textAreas.Items(textAreas.Count() - 1).List();
  if (lines.Count() != 1 || !options.windowsRunner) return false;
  const std::string& value = lines[0];
  if (!IsPrintableAscii(value)) return false;
  ReplaceOrAddLine(formLiterals, name, value);
  return true;
}

}  // namespace

void ReadCookies(TWebStringList& extraHeaders, TWebStringList& cookies) {
  cookies.Clear();
  const std::string text = TakeCookieText(extraHeaders);
  size_t start = 0;
  // For "a=1; b=2" the pieces start at 0 and 4, and the last end, 8, sets start to 9, which stops
  // the loop. An empty text runs once with an empty piece, which is dropped.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view piece =
        TrimLeadingBlanks(std::string_view(text).substr(start, end - start));
    const size_t equals = piece.find('=');
    const std::string_view value =
        equals == std::string_view::npos ? piece : piece.substr(equals + 1);
    // "a=" is dropped because its value is empty; "flag" has no "=" and is kept as its own value.
    if (!piece.empty() && !value.empty()) cookies.Add(std::string(piece));
    start = end + 1;
  }
}

bool IsMultiLineField(std::string_view line, bool detectTextAreas) {
  return line.substr(0, 3) == "txt" || (detectTextAreas && HasEncodedLineBreak(line));
}

void SortFormLiterals(TWebStringList& formLiterals, TWebStringList& dbFields,
                      TWebListCollection& textAreas, TWebListCollection& dbMemos,
                      bool detectTextAreas) {
  int i = 0;
  while (i < formLiterals.Count()) {
    const std::string line = formLiterals[i];
    const bool multiLine = IsMultiLineField(line, detectTextAreas);
    // The "@" test comes first, so a multi-line database field goes to dbMemos and not to
    // textAreas.
    if (NameOfLine(line).find('@') != std::string_view::npos) {
      if (multiLine)
        dbMemos.AddEncoded(line);
      else
        dbFields.Add(line);
    } else if (multiLine) {
      textAreas.AddEncoded(line);
    } else {
      // The index advances only past a line that stays; after Delete the next line already stands
      // at position i.
      ++i;
      continue;
    }
    formLiterals.Delete(i);
  }
}

void SortExternalValues(TWebStringList& externalValues, TWebStringList& formLiterals,
                        TWebListCollection& textAreas, TWebListCollection& dbMemos,
                        const TExternalSortOptions& options) {
  int i = 0;
  while (i < externalValues.Count()) {
    bool leaves = false;
    // The try block surrounds one line, so an exception leaves that line in the list and the loop
    // steps past it. Items added before the exception remain.
    try {
      leaves = SortExternalLine(externalValues[i], formLiterals, textAreas, dbMemos, options);
    } catch (const std::exception&) {
      leaves = false;  // one bad value does not stop the others
    }
    if (leaves)
      externalValues.Delete(i);
    else
      ++i;
  }
}

void SplitExternalReference(std::string_view rest, std::string_view& path,
                            std::string_view& length) {
  // "/tmp/my file.txt 120" gives the path "/tmp/my file.txt" and the length "120". Without the
  // number the tail is "file.txt", which is not all digits, so the whole text is the path. A path
  // that itself ends in a blank and digits needs its length after it: "/tmp/part 2" alone gives
  // "/tmp/part" and "2".
  const size_t blank = rest.rfind(' ');
  if (blank != std::string_view::npos && blank + 1 < rest.size()) {
    const std::string_view tail = rest.substr(blank + 1);
    bool digits = true;
    for (char c : tail) digits = digits && c >= '0' && c <= '9';
    if (digits) {
      path = rest.substr(0, blank);
      while (!path.empty() && path.back() == ' ') path.remove_suffix(1);
      length = tail;
      return;
    }
  }
  path = rest;
  length = {};
}

}  // namespace tralvo
