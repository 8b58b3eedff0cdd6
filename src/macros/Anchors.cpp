// Anchors: the list rules (Anchors.h) and the anchor macro and page-end
// insertion of TWebApp.
#include "macros/Anchors.h"

#include <algorithm>
#include <limits>

#include "base/TextUtil.h"
#include "core/WebList.h"
#include "macros/webapp.h"
#include "server/TWebOutputStream.h"

namespace tralvo {

namespace {

// Turns a one-based point into an offset between 0 and size, so the insert calls stay in range:
// with size 5, point 0 gives 0, point 3 gives 2 and point 9 gives 5. The test below 1 must come
// before the cast, as a negative number would wrap to a huge size_t and append instead.
size_t InsertOffset(int64_t point, size_t size) {
  if (point < 1) return 0;
  return std::min(static_cast<size_t>(point - 1), size);
}

// Names are compared exactly, case included. A candidate that still requires another anchor is
// passed over, so a chain resolves from its far end: when A requires B and B requires C, C goes
// into B first, and only then does B fit A. Two anchors that require each other stay unmerged.
int FindMergePartner(const std::vector<TPageAnchor>& anchors, size_t index) {
  const std::string& wanted = anchors[index].required;
  for (size_t j = 0; j < anchors.size(); ++j)
    if (j != index && anchors[j].name == wanted && anchors[j].required.empty())
      return static_cast<int>(j);
  return -1;
}

// One merge; false when no pair is left.
bool MergeOnePair(std::vector<TPageAnchor>& anchors) {
  for (size_t i = 0; i < anchors.size(); ++i) {
    if (anchors[i].required.empty()) continue;
    const int partner = FindMergePartner(anchors, i);
    if (partner < 0) continue;
    const auto j = static_cast<size_t>(partner);
    // The partner's point counts characters of the other anchor's text here, not of the page: text
    // "abcd" with a partner "XY" at point 3 becomes "abXYcd". The erase comes last because it can
    // shift the element the reference stands for.
    if (!anchors[j].text.empty()) {
      TPageAnchor& a = anchors[i];
      a.text.insert(InsertOffset(anchors[j].point, a.text.size()), anchors[j].text);
      a.required.clear();
      anchors.erase(anchors.begin() + partner);
    } else {
      // The higher index goes first so that the lower one still names the right element.
      anchors.erase(anchors.begin() + static_cast<std::ptrdiff_t>(std::max(i, j)));
      anchors.erase(anchors.begin() + static_cast<std::ptrdiff_t>(std::min(i, j)));
    }
    // The erase has shifted the indexes, so the caller scans again from the start. Each merge
    // removes at least one anchor, which ends that loop.
    return true;
  }
  return false;
}

}  // namespace

std::vector<TPageAnchor> ReadAnchors(const TWebList& list) {
  std::vector<TPageAnchor> anchors;
  anchors.reserve(static_cast<size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) {
    TPageAnchor anchor;
    anchor.name = std::string(list.NameAt(i));
    const std::string_view value = list.ValueAt(i);
    // Only the first bar separates: "a|b|c" gives required "a" and text "b|c". Without a bar the
    // whole value is the required name.
    const size_t bar = value.find('|');
    anchor.required = std::string(value.substr(0, bar));
    if (bar != std::string_view::npos) anchor.text = std::string(value.substr(bar + 1));
    anchor.point = list.Objects(i);
    anchors.push_back(std::move(anchor));
  }
  return anchors;
}

std::string AnchorLine(const TPageAnchor& anchor) {
  return anchor.name + "=" + anchor.required + "|" + anchor.text;
}

void MergeRequiredAnchors(std::vector<TPageAnchor>& anchors) {
  while (MergeOnePair(anchors)) {
  }
}

std::string InsertPageAnchors(std::string page, std::vector<TPageAnchor> anchors, bool expandOnSend,
                              const TAnchorOffer& offer, const TAnchorExpand& expand) {
  for (TPageAnchor& anchor : anchors)
    if (anchor.point < 0) anchor.point = -anchor.point;
  // Sorting before merging makes the partner with the lowest point win among several of one name;
  // equal points keep their list order.
  std::stable_sort(anchors.begin(), anchors.end(),
                   [](const TPageAnchor& a, const TPageAnchor& b) { return a.point < b.point; });
  MergeRequiredAnchors(anchors);

  // Working from the last point to the first keeps the earlier points valid while the page grows.
  // The limit admits one anchor per point by default: with a page of 10 characters and points 4, 4
  // and 11, the 11 is outside, the second 4 is inserted and the first 4 is offered with use false.
  int64_t limit = std::numeric_limits<int64_t>::max();
  for (auto it = anchors.rbegin(); it != anchors.rend(); ++it) {
    TPageAnchor& anchor = *it;
    if (!anchor.required.empty()) continue;
    // A point one beyond the page (an anchor set at its very end) has
    // nothing after it to be inserted before.
    bool use = anchor.point >= 1 && anchor.point <= static_cast<int64_t>(page.size()) &&
               anchor.point < limit;
    bool expandText = expandOnSend;
    if (offer) offer(anchor, use, expandText);
    // Tested after the offer, which may have changed both. A skipped anchor leaves the limit
    // alone, so another one at the same point can still be used.
    if (!use || anchor.text.empty()) continue;
    const std::string text = expandText && expand ? expand(anchor.text) : anchor.text;
    page.insert(InsertOffset(anchor.point, page.size()), text);
    limit = anchor.point;
  }
  return page;
}

std::string AddAnchorText(std::string stored, std::string added, std::string_view option) {
  if (!added.empty() && !stored.empty() && !option.empty()) {
    if (SameText(option, "unique")) {
      if (FindText(stored, added) != std::string::npos) added.clear();
    } else if (SameText(option, "replace")) {
      stored.clear();
    } else if (SameText(option, "remove")) {
      // The search goes on from the place of the erase, so text that only joins up through it
      // stays: removing "ab" from "aabb" leaves "ab".
      for (size_t at = FindText(stored, added); at != std::string::npos;
           at = FindText(stored, added, at))
        stored.erase(at, added.size());
      added.clear();
    }
  }
  return stored + added;
}

// ---- TWebApp ----------------------------------------------------------------------

void TWebApp::DoAnchor(const TWebMacroParams& p) {
  const std::string& name = p.target;
  const std::string& option = p.command;
  std::string text = p.rest;
  // The first use of a name creates the anchor, and its option is stored as the required name.
  // Later uses add text to it, close it or write it out.
  const int index = anchors_->IndexOfName(name);
  if (index < 0) {
    if (!text.empty()) {
      anchors_->AddObject(name + "=" + option + "|" + ExpandString(text), 0);
    } else {
      const TWebAppOutput* output = WebOutput();
      const size_t written =
          output != nullptr && output->Buffer() != nullptr ? output->Buffer()->Size() : 0;
      // After 120 characters the point is 121. Without an output or buffer nothing counts as
      // written and the point is 1.
      anchors_->AddObject(name + "=" + option + "|", static_cast<intptr_t>(written) + 1);
    }
    return;
  }

  TPageAnchor anchor = ReadAnchors(*anchors_)[static_cast<size_t>(index)];
  // A use without text closes an open place by negating its point. Text held without a place is
  // written right here, and its anchor goes; a closed anchor is left as it is.
  if (text.empty()) {
    if (anchor.point > 0) {
      anchors_->SetObject(index, -anchor.point);
    } else if (anchor.point == 0) {
      anchors_->Delete(index);
      Write(anchor.text);
    }
    return;
  }
  // A closed anchor takes no more text.
  if (anchor.point < 0) return;
  if (anchorsExpandOnAdd_) text = ExpandString(text);
  OnAnchorText(this, anchor.name, option, anchor.required, anchor.text, text);
  anchor.text = AddAnchorText(std::move(anchor.text), std::move(text), option);
  // The expansion or the handler may have changed the list.
  const int now = anchors_->IndexOfName(name);
  if (now < 0) return;
  anchors_->SetString(now, AnchorLine(anchor));
}

void TWebApp::InsertAnchors() {
  if (anchors_->Empty()) return;
  // Empties the list on each way out from here, also on the early return and when a handler or the
  // expansion throws, so no anchor reaches the next page. Anchors added during the expansion go
  // too, since the insertion works on a copy.
  struct ClearAtEnd {
    TWebList& list;
    ~ClearAtEnd() { list.Clear(); }
  } clearAtEnd{*anchors_};
  TWebAppOutput* output = WebOutput();
  if (output == nullptr || output->Buffer() == nullptr) return;

  const TAnchorOffer offer = [this](TPageAnchor& anchor, bool& use, bool& expand) {
    OnAnchor(this, anchor.name, anchor.required, anchor.text, anchor.point, use, expand);
  };
  const TAnchorExpand expand = [this](std::string_view text) { return ExpandString(text); };
  std::string page = InsertPageAnchors(output->Buffer()->Text(), ReadAnchors(*anchors_),
                                       anchorsExpandOnSend_, offer, expand);
  // The expansion may have swapped or dropped the buffer.
  if (TWebOutputStream* buffer = output->Buffer()) {
    buffer->Clear();
    buffer->Write(page);
  }
}

}  // namespace tralvo
