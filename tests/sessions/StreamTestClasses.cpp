/*
 * Describes the test components to the stream and fills them with contents that can be worked out
 * again from a number. Each StaticClass builds its property table on the first call and returns
 * the same object from then on. RegisterStreamTestClasses makes the two component classes known by
 * name, which has to happen before a stream creates them. FillVariantSession and
 * VariantSessionError form a pair: the check rebuilds the expected session with the same filling
 * code, so a change to the contents reaches both.
 */
#include "sessions/StreamTestClasses.h"

namespace tralvo {

// The names stand in the order of the enumerators, since the position links a name to its value:
// mdSafe is 2. A new enumerator needs its name at the same place.
template <>
const EnumInfo& EnumInfoOf<test::TMode>() {
  static const EnumInfo info{"mdNone", "mdFast", "mdSafe", "mdLoud"};
  return info;
}

template <>
const EnumInfo& EnumInfoOf<test::TAnswer>() {
  static const EnumInfo info{"False", "True", "Maybe"};
  return info;
}

namespace test {

// There is no Creator here, because the session makes its variables itself. The default of Level
// has to equal the initial value of level_: a value at its default is left out of the stream, so
// with a member starting at 0 a stored 3 would come back as 0.
const ClassInfo& TTestVars::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TTestVars>("TTestVars", &TPersistent::StaticClass())
          .Property("Colour", &TTestVars::Colour, &TTestVars::SetColour)
          .Property("Level", &TTestVars::Level, &TTestVars::SetLevel, {.defaultValue = int64_t{3}})
          .Build();
  return info;
}

const ClassInfo& TTestChild::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TTestChild>("TTestChild", &TComponent::StaticClass())
          .Creator()
          .Property("Caption", &TTestChild::Caption, &TTestChild::SetCaption)
          .Property("Partner", &TTestChild::Partner, &TTestChild::SetPartner,
                    {.defaultValue = static_cast<TPersistent*>(nullptr)})
          .EventProperty("OnClick", &TTestChild::OnClick)
          .Build();
  return info;
}

void TTestChild::Loaded() {
  TComponent::Loaded();
  ++loadedCalls_;
}

// The lists and the variables exist from construction on and have no setters, so a stream being
// read fills these objects in place.
TTestSession::TTestSession(TComponent* owner)
    : TComponent(owner),
      literals_(std::make_unique<TWebValueList>(this, "Literals")),
      checked_(std::make_unique<TWebValueList>(this, "Checked")),
      textAreas_(std::make_unique<TWebListCollection>("TextAreas")),
      vars_(std::make_unique<TTestVars>()) {}

// The defaults repeat the initial values of the members, such as 2 for Answer, which is Maybe.
// ReadOnly covers two kinds: Cost is a plain figure with nothing to read back into, while Literals
// and the others are objects whose contents can be streamed through the pointer.
const ClassInfo& TTestSession::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TTestSession>("TTestSession", &TComponent::StaticClass())
          .Creator()
          .Property("Count", &TTestSession::Count, &TTestSession::SetCount,
                    {.defaultValue = int64_t{0}})
          .Property("Big", &TTestSession::Big, &TTestSession::SetBig, {.defaultValue = int64_t{0}})
          .Property("Flag", &TTestSession::Flag, &TTestSession::SetFlag, {.defaultValue = false})
          .Property("Enabled", &TTestSession::Enabled, &TTestSession::SetEnabled,
                    {.defaultValue = true})
          .Property("Title", &TTestSession::Title, &TTestSession::SetTitle)
          .Property("Mode", &TTestSession::Mode, &TTestSession::SetMode,
                    {.defaultValue = int64_t{0}})
          .Property("Modes", &TTestSession::Modes, &TTestSession::SetModes,
                    {.defaultValue = int64_t{0}})
          .Property("Answer", &TTestSession::Answer, &TTestSession::SetAnswer,
                    {.defaultValue = int64_t{2}})
          .Property("Ratio", &TTestSession::Ratio, &TTestSession::SetRatio)
          .Property("Created", &TTestSession::Created, &TTestSession::SetCreated)
          .ReadOnly("Cost", &TTestSession::Cost)
          .Property("Hidden", &TTestSession::Hidden, &TTestSession::SetHidden, {.stored = false})
          .Property("Partner", &TTestSession::Partner, &TTestSession::SetPartner,
                    {.defaultValue = static_cast<TPersistent*>(nullptr)})
          .ReadOnly("Literals", &TTestSession::Literals)
          .ReadOnly("Checked", &TTestSession::Checked)
          .ReadOnly("TextAreas", &TTestSession::TextAreas)
          .ReadOnly("Vars", &TTestSession::Vars)
          .EventProperty("OnSave", &TTestSession::OnSave)
          .Build();
  return info;
}

void TTestSession::Loaded() {
  TComponent::Loaded();
  ++loadedCalls_;
}

// TTestVars is not registered, because it is reached only through the session that owns it.
void RegisterStreamTestClasses() {
  ComponentClasses().Register(TTestSession::StaticClass());
  ComponentClasses().Register(TTestChild::StaticClass());
}

// The variant goes into the literals, the lines of the text area, the tag and the count. The check
// boxes are the same for every variant: odd numbers Yes, even ones No.
void FillSessionLike(TTestSession& session, int variant) {
  const std::string v = std::to_string(variant);
  for (int i = 0; i < 30; ++i)
    session.Literals()->Add("literal" + std::to_string(i) + "=value " + v + " of " +
                            std::to_string(i));
  for (int i = 0; i < 10; ++i)
    session.Checked()->Add("box" + std::to_string(i) + (i % 2 ? "=Yes" : "=No"));
  TWebListCollectionItem& area = session.TextAreas()->Add("Comments");
  for (int i = 0; i < 20; ++i)
    area.List().Add("line " + std::to_string(i) + " of a posted text area, variant " + v);
  session.SetTag(variant);
  // VariantSessionError learns from this count which variant to expect.
  session.SetCount(variant);
}

void FillVariantSession(TTestSession& session, int variant) {
  FillSessionLike(session, variant);
  session.SetTitle("variant " + std::to_string(variant));
  // The 200 extra lines give odd and even variants different lengths, so a mixture of two
  // neighbouring saves matches neither.
  if (variant % 2 != 0) {
    TWebListCollectionItem& large = session.TextAreas()->Add("Large");
    for (int i = 0; i < 200; ++i) large.List().Add("large line " + std::to_string(i));
  }
}

// A wrong count does not slip through: it selects another variant, whose title and literals then
// differ. An untouched session has the count 0 and fails on its empty title.
std::string VariantSessionError(const TTestSession& session) {
  auto expected = MakeComponent<TTestSession>();
  FillVariantSession(*expected, session.Count());
  if (session.Title() != expected->Title()) return "title " + session.Title();
  if (session.Literals()->Text() != expected->Literals()->Text()) return "literals differ";
  if (session.Checked()->Text() != expected->Checked()->Text()) return "check boxes differ";
  if (session.TextAreas()->SummaryText() != expected->TextAreas()->SummaryText())
    return "text areas differ";
  // The loop uses the positions of the expected areas in the session as well, so it relies on the
  // summaries having agreed before.
  for (int i = 0; i < expected->TextAreas()->Count(); ++i)
    if (session.TextAreas()->Items(i).List().Text() !=
        expected->TextAreas()->Items(i).List().Text())
      return "text area lines differ";
  return {};
}

}  // namespace test
}  // namespace tralvo
