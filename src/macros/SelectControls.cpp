// The list controls: a select box, and a list shown as radio buttons or as
// check boxes. Their items come as "value-label" (or "value") in a comma
// list or in lines.
#include <algorithm>
#include <set>

#include "base/TextUtil.h"
#include "core/WebList.h"
#include "macros/FormControlsInternal.h"
#include "macros/webapp.h"
#include "production/WebSend.h"
#include "server/HtmlText.h"
#include "server/TWebOutputStream.h"

namespace tralvo::detail {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string LookedUp(TWebOutputApp& app, std::string_view name) {
  return name.empty() ? std::string() : app.LookupValue(name);
}

bool IsTrueText(std::string_view text) {
  return !text.empty() && std::string_view("1JYT").find(UpCase(text.front())) != std::string::npos;
}

std::string OptionTag(const FormOption& option, std::string_view current) {
  std::string value(option.value);
  std::replace(value.begin(), value.end(), ' ', '+');
  std::string html = "<OPTION VALUE=\"" + HtmlEncode(value, 0) + "\"";
  if (HasCommaElement(current, option.value)) html += " SELECTED";
  return html + ">" + std::string(option.label);
}

// The literal `name` for the time one item of a list is built, so that the
// item's texts can show its value; deleted afterwards, also on failure.
class ItemLiteral {
 public:
  ItemLiteral(TWebOutputApp& app, std::string name) : app_(app), name_(std::move(name)) {}
  ~ItemLiteral() { Set({}); }
  ItemLiteral(const ItemLiteral&) = delete;
  ItemLiteral& operator=(const ItemLiteral&) = delete;

  void Set(std::string_view value) {
    if (TWebValueList* literals = app_.SessionLiterals()) literals->SetValue(name_, value);
  }

 private:
  TWebOutputApp& app_;
  std::string name_;
};

// The length of the page output so far (of the capture while a text is
// being expanded into a string).
size_t OutputLength(TWebOutputApp& app) {
  const TWebAppOutput* output = app.WebOutput();
  return output != nullptr && output->Buffer() != nullptr ? output->Buffer()->Size() : 0;
}

// ExpandString, with the anchors it sets placed where the expanded text will
// land: at `offset` of the page output instead of the capture's start.
std::string ExpandPlacedAt(TWebApp& app, std::string_view text, size_t offset) {
  TWebList* anchors = app.Anchors();
  if (anchors == nullptr || text.find("%=") == std::string_view::npos)
    return app.ExpandString(text);
  std::set<std::string, std::less<>> known;
  for (int i = 0; i < anchors->Count(); ++i) known.emplace(LowerCase(anchors->NameAt(i)));
  std::string expanded = app.ExpandString(text);
  const auto shift = static_cast<intptr_t>(offset);
  for (int i = 0; i < anchors->Count(); ++i) {
    if (known.contains(LowerCase(anchors->NameAt(i)))) continue;
    const intptr_t point = anchors->Objects(i);
    // A closed anchor keeps its point negated.
    if (point > 0) anchors->SetObject(i, point + shift);
    if (point < 0) anchors->SetObject(i, point - shift);
  }
  return expanded;
}

}  // namespace

std::string InputSelectControl(TWebApp& app, std::string_view p1, std::string_view rest) {
  const std::vector<std::string_view> parts = FormParts(p1, 4);
  const std::string_view name = parts[0], list = parts[1];
  const std::string options = CommaLines(app.ExpandString("%=" + std::string(list) + "=%"));
  const std::string size = LookedUp(app, parts[2]);
  const std::string multiple = LookedUp(app, parts[3]);

  std::string html = "<SELECT";
  if (!name.empty()) html += " " + NameAttribute(name);
  if (!size.empty()) html += " size=" + BareOrQuoted(size);
  if (IsTrueText(multiple)) html += " MULTIPLE";
  html += RestAppended(rest) + ">";
  // A posted multiple choice may arrive with "+" for the blanks of a value.
  std::string current = app.ExpandString("%=" + std::string(name) + "=%");
  std::replace(current.begin(), current.end(), '+', ' ');
  for (const FormOption& option : FormOptions(options)) html += OptionTag(option, current);
  return html + "</SELECT>";
}

std::string InputSelectRadioControl(TWebApp& app, std::string_view p1, std::string_view rest) {
  const std::vector<std::string_view> parts = FormParts(p1, 4);
  const std::string_view name = parts[0], prefix = parts[2], suffix = parts[3];
  const std::string items = CommaLines(LookedUp(app, parts[1]));
  const std::string current = LiteralOf(app, name);
  std::string html;
  for (const FormOption& option : FormOptions(items)) {
    html += std::string(prefix) + "<input type=radio " + NameAttribute(name) + " value=\"" +
            HtmlEncode(option.value, 0) + "\"";
    if (SameText(option.value, current)) html += " CHECKED";
    html += RestAppended(rest) + ">" + std::string(option.label) + std::string(suffix);
    html += kLineEnd;
  }
  return html;
}

std::string InputSelectCheckBoxControl(TWebApp& app, std::string_view p1, std::string_view rest) {
  const std::vector<std::string_view> parts = FormParts(p1, 4);
  const std::string name(parts[0]);
  const std::string_view prefix = parts[2], suffix = parts[3];
  const std::string items = CommaLines(LookedUp(app, parts[1]));
  const std::string current = LiteralOf(app, name);
  ItemLiteral itemValue(app, name + "_");
  const size_t pageEnd = OutputLength(app);
  std::string html;
  int number = 0;
  for (const FormOption& option : FormOptions(items)) {
    // Each box posts as name_N; the session folds those into the comma
    // list of `name` and drops the values of recorded boxes left unchecked.
    const std::string boxName = name + "_" + std::to_string(++number);
    const bool checked = HasCommaElement(current, option.value);
    if (checked) app.RecordCheckBox(boxName + "=" + std::string(option.value));
    itemValue.Set(option.value);
    html += ExpandPlacedAt(app, prefix, pageEnd + html.size());
    html += "<input type=checkbox " + NameAttribute(boxName) + " value=\"" +
            HtmlEncode(option.value, 0) + "\"";
    if (checked) html += " CHECKED";
    if (!rest.empty()) {
      html += " ";
      html += ExpandPlacedAt(app, rest, pageEnd + html.size());
    }
    html += ">" + std::string(option.label);
    html += ExpandPlacedAt(app, suffix, pageEnd + html.size());
    html += kLineEnd;
  }
  return html;
}

}  // namespace tralvo::detail
