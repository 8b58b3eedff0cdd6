// The single form controls: text fields, check box, radio button, text
// area, buttons, image button, hidden and file fields.
#include "base/TextUtil.h"
#include "macros/FormControlsInternal.h"
#include "macros/webapp.h"
#include "production/WebSend.h"
#include "server/HtmlText.h"

namespace tralvo::detail {
namespace {

// "city" becomes "%=city=%", the call that ExpandString then resolves to the current value.
std::string MacroCall(std::string_view name) {
  return "%=" + std::string(name) + "=%";
}

// Common to the text, password and number controls, which differ only in the type word. With p1
// "city,20,40" the field gets name="city", size="20" and maxlength="40", then the attributes of
// rest.
std::string TextField(TWebApp& app, std::string_view type, std::string_view p1,
                      std::string_view rest) {
  const std::vector<std::string_view> parts = FormParts(p1, 3);
  const std::string_view name = parts[0], size = parts[1], maxLength = parts[2];
  // The value is expanded first and encoded afterwards, so a quote inside the looked-up text
  // cannot end the attribute.
  std::string html = "<input type=" + std::string(type) + " " + NameAttribute(name) + " value=\"" +
                     EncodedValue(app, app.ExpandString(MacroCall(name))) + "\"";
  // An empty part leaves its attribute out: "city,,40" sets only maxlength.
  if (!size.empty()) html += " size=\"" + std::string(size) + "\"";
  if (!maxLength.empty()) html += " maxlength=\"" + std::string(maxLength) + "\"";
  return html + RestAppended(rest) + ">";
}

// The caption is the text given in p1, encoded but not looked up. It takes everything after the
// first comma, so "go,Save, then close" shows "Save, then close". Without a name the browser posts
// nothing for the button.
std::string Button(std::string_view type, std::string_view p1, std::string_view rest) {
  const std::vector<std::string_view> parts = FormParts(p1, 2);
  const std::string_view name = parts[0], value = parts[1];
  std::string html = "<input type=" + std::string(type);
  if (!name.empty()) html += " " + NameAttribute(name);
  if (!value.empty()) html += " value=\"" + HtmlEncode(value, 0) + "\"";
  return html + RestAppended(rest) + ">";
}

}  // namespace

std::string InputTextControl(TWebApp& app, std::string_view p1, std::string_view rest) {
  return TextField(app, "text", p1, rest);
}

std::string InputPasswordControl(TWebApp& app, std::string_view p1, std::string_view rest) {
  return TextField(app, "password", p1, rest);
}

std::string InputNumberControl(TWebApp& app, std::string_view p1, std::string_view rest) {
  return TextField(app, "number", p1, rest);
}

// The whole of p1 is expanded to give the name and is not cut at commas. The same expanded name is
// recorded and written, so that the posted field matches the record.
std::string InputCheckBoxControl(TWebApp& app, std::string_view p1, std::string_view rest) {
  const std::string name = app.ExpandString(p1);
  // Recording the box lets the posted form tell a cleared box from one that
  // was never shown.
  const bool checked = app.RecordCheckBox(name);
  // Browsers post this value for a ticked box and send nothing at all for a cleared one.
  std::string html = "<input type=checkbox " + NameAttribute(name) + " value=\"YES\"";
  if (checked) html += " CHECKED";
  return html + RestAppended(rest) + ">";
}

std::string InputRadioControl(TWebApp& app, std::string_view p1, std::string_view rest) {
  const std::vector<std::string_view> parts = FormParts(p1, 2);
  const std::string_view name = parts[0], value = parts[1];
  std::string html =
      "<input type=radio " + NameAttribute(name) + " value=\"" + HtmlEncode(value, 0) + "\"";
  // The comparison uses the value as the author wrote it, not its encoded form. For "color,red"
  // the button is marked when the session literal color holds "red".
  if (SameText(LiteralOf(app, name), value)) html += " CHECKED";
  return html + RestAppended(rest) + ">";
}

// The parts are name, rows and columns, so "note,5,40" gives rows=5 and cols=40. The content is
// looked up as "textarea.note", not under the plain name; an empty name gives an empty area.
std::string InputTextAreaControl(TWebApp& app, std::string_view p1, std::string_view rest) {
  const std::vector<std::string_view> parts = FormParts(p1, 3);
  const std::string_view name = parts[0], rows = parts[1], cols = parts[2];
  std::string html = "<textarea " + NameAttribute(name);
  if (!rows.empty()) html += " rows=" + std::string(rows);
  if (!cols.empty()) html += " cols=" + std::string(cols);
  // The author's attributes must come before the bracket that ends the opening tag, since whatever
  // follows it is content.
  html += RestAppended(rest) + ">";
  // The text is resolved here rather than left to the engine as a macro, so
  // that a surfer's "</textarea>" cannot close the element.
  if (!name.empty())
    html += EncodedValue(app, app.ExpandString(MacroCall("textarea." + std::string(name))));
  return html + "</textarea>";
}

std::string InputSubmitControl(TWebApp&, std::string_view p1, std::string_view rest) {
  return Button("submit", p1, rest);
}

std::string InputResetControl(TWebApp&, std::string_view p1, std::string_view rest) {
  return Button("reset", p1, rest);
}

// The source is everything after the first comma, so an address may itself contain commas. It is
// written as the author gave it.
std::string InputImageControl(TWebApp&, std::string_view p1, std::string_view rest) {
  const std::vector<std::string_view> parts = FormParts(p1, 2);
  const std::string_view name = parts[0], source = parts[1];
  std::string html = "<input type=image";
  if (!name.empty()) html += " " + NameAttribute(name);
  if (!source.empty()) html += " src=\"" + std::string(source) + "\"";
  return html + RestAppended(rest) + ">";
}

// All of p1 is the name, commas included. The value comes straight from the session literal,
// without a macro call, and is empty when there is no session.
std::string InputHiddenControl(TWebApp& app, std::string_view p1, std::string_view rest) {
  return "<input type=hidden " + NameAttribute(p1) + " value=\"" +
         HtmlEncode(LiteralOf(app, p1), 0) + "\"" + RestJoined(rest) + ">";
}

// Cutting into two parts keeps a list of types together: "photo,.png,.jpg" gives
// accept=".png,.jpg".
std::string InputFileControl(TWebApp&, std::string_view p1, std::string_view rest) {
  const std::vector<std::string_view> parts = FormParts(p1, 2);
  const std::string_view name = parts[0], accept = parts[1];
  std::string html = "<input type=file " + NameAttribute(name);
  if (!accept.empty()) html += " accept=\"" + std::string(accept) + "\"";
  return html + RestJoined(rest) + ">";
}

}  // namespace tralvo::detail
