// The sorting of a request's posted values: cookies out of the extra
// headers, multi-line text areas and database fields and memos out of the
// form literals, and the long values of "Form External" out of their files.
// Main thread only.
#pragma once

#include <string_view>

#include "core/WebList.h"
#include "server/ExternalFiles.h"
#include "server/TWebListCollection.h"
#include "server/cgivars.h"

namespace tralvo {

// Empties cookies, then fills it from the "Cookie" entry of extraHeaders,
// or else from the first line whose text before ":" is "cookie" (ignoring
// case), which then leaves extraHeaders. The text is cut at ";"; each piece
// with a value (a piece without "=" is its own value) becomes a line,
// leading blanks removed.
void ReadCookies(TWebStringList& extraHeaders, TWebStringList& cookies);

// True for a posted line that is kept as a multi-line text: it begins with
// "txt" (these lower-case letters), or detectTextAreas is on and it holds
// an encoded line break.
bool IsMultiLineField(std::string_view line, bool detectTextAreas);

// Moves lines out of formLiterals: names with "@" go to dbMemos (multi-line)
// or dbFields (appended); multi-line lines without "@" go to textAreas.
// Other lines stay. Everything moved keeps the order of the request.
void SortFormLiterals(TWebStringList& formLiterals, TWebStringList& dbFields,
                      TWebListCollection& textAreas, TWebListCollection& dbMemos,
                      bool detectTextAreas);

struct TExternalSortOptions {
  const TExternalFilePolicy* policy = nullptr;  // required
  // The CGI "Version" names a Windows runner, whose one-line printable
  // values move back into the form literals.
  bool windowsRunner = false;
};

// Loads the values of "Form External" (name=path length): names with "@"
// become dbMemos items, the others textAreas items; a one-line printable
// value of a Windows runner also becomes the field's form literal and the
// line leaves externalValues. A file outside the policy's directories or
// unreadable gives the item the line "(Error reading value from <path>)".
// A failure on one line skips that line.
void SortExternalValues(TWebStringList& externalValues, TWebStringList& formLiterals,
                        TWebListCollection& textAreas, TWebListCollection& dbMemos,
                        const TExternalSortOptions& options);

// Splits the text after "=" of an external line into path and length. The
// length is the decimal number after the last blank; without one the whole
// text is the path (paths may hold blanks).
void SplitExternalReference(std::string_view rest, std::string_view& path,
                            std::string_view& length);

}  // namespace tralvo
