// Anchors: text collected under a name while a page is produced and
// inserted, at the end of the page, at the place where the anchor was set.
//
// An anchor has an insertion point: one more than the number of page
// characters written when it was set (so point p inserts before the p-th
// character), 0 when it holds text but no place, negative once it is
// closed. An anchor may name a required anchor: it is not inserted itself
// until the required one has been merged into it.
//
// Pure functions; the application object (TWebApp) feeds them its Anchors
// list and the page text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tralvo {

class TWebList;

struct TPageAnchor {
  std::string name;
  std::string required;
  std::string text;
  int64_t point = 0;
};

// The lines name=required|text of a list, each with its object as point.
std::vector<TPageAnchor> ReadAnchors(const TWebList& list);
// The line name=required|text of an anchor.
std::string AnchorLine(const TPageAnchor& anchor);

// Merges every anchor that names a required anchor with the anchor of that
// name that names none itself, until no such pair is left: the required
// anchor's text goes into the other's text at the required anchor's point
// (below 1: at the start; beyond the end: appended); without text both go.
void MergeRequiredAnchors(std::vector<TPageAnchor>& anchors);

// Asked for each anchor before it is inserted: the anchor (text and point
// may change), whether to use it and whether to expand its text.
using TAnchorOffer = std::function<void(TPageAnchor& anchor, bool& use, bool& expand)>;
using TAnchorExpand = std::function<std::string(std::string_view text)>;

// The page with the anchors inserted: closed anchors count as open, the
// anchors are sorted by point and merged, then, from the last to the
// first, each anchor without a required part whose point lies inside the
// page and before the point of the anchor inserted last is inserted there.
std::string InsertPageAnchors(std::string page, std::vector<TPageAnchor> anchors, bool expandOnSend,
                              const TAnchorOffer& offer, const TAnchorExpand& expand);

// The text of an existing anchor after AddtlText is added under the
// option: "unique" drops the new text when the stored one holds it,
// "replace" empties the stored text, "remove" deletes the new text from
// the stored one and drops it (all ignoring case). The option acts only
// when the new text, the stored text and the option are all non-empty.
std::string AddAnchorText(std::string stored, std::string added, std::string_view option);

}  // namespace tralvo
