// The component stream: exact bytes of every value tag, the round trip of
// every property kind, references, events, what the reader skips and what
// it rejects (leaving the object as it was).
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sessions/CloneComponent.h"
#include "sessions/ExtendedFloat.h"
#include "sessions/NestedObjectKind.h"
#include "sessions/StoredStateCopy.h"
#include "sessions/StreamTestClasses.h"
#include "sessions/TReader.h"
#include "sessions/TWriter.h"

namespace tralvo::test {
namespace {

// A short string is one length byte followed by its characters, so the text may have at most 255
// bytes; the length of a longer one would wrap.
std::string Short(std::string_view text) {
  return std::string(1, static_cast<char>(text.size())) + std::string(text);
}

// Each number is narrowed to one byte, so values from 0 to 255 can be written as they appear in
// the stream.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// The property list of a stream of an object without children.
std::string PropertyBytes(const TComponent& component) {
  // The header is the signature and two short strings, class name and name. For an unnamed
  // TTestSession that is 4 + 1 + 12 + 1 + 0 = 18 bytes. The two bytes cut at the end close the
  // property list and the list of children, which is why the component must have no children.
  const std::string stream = WriteComponentStream(component);
  const size_t header = 4 + 1 + component.ClassName().size() + 1 + component.Name().size();
  return stream.substr(header, stream.size() - header - 2);
}

class ComponentStreamTest : public ::testing::Test {
 protected:
  // The reader creates children from the class name in the stream, so the classes must be
  // registered before a read. This runs before each test, so registering again must do no harm.
  void SetUp() override { RegisterStreamTestClasses(); }
};

// The 6 is the tag of a short string and the 2 its length. The first closing zero ends the
// properties, the second the children.
TEST_F(ComponentStreamTest, ObjectIsSignatureClassNamePropertiesAndTwoEndBytes) {
  auto child = MakeComponent<TTestChild>();
  child->SetName("c1");
  child->SetCaption("ab");
  EXPECT_EQ(WriteComponentStream(*child), "TPF0" + Short("TTestChild") + Short("c1") +
                                              Short("Caption") + Bytes({6, 2}) + "ab" +
                                              Bytes({0, 0}));
}

TEST_F(ComponentStreamTest, DefaultsAreNotWritten) {
  auto session = MakeComponent<TTestSession>();
  EXPECT_EQ(PropertyBytes(*session), "");
  // Hidden is marked as not stored, so it stays out of the stream even with a value that is not
  // its default.
  session->SetHidden("never stored");  // stored = false
  EXPECT_EQ(PropertyBytes(*session), "");
}

// Tags 2, 3, 4 and 19 stand for signed integers of one, two, four and eight bytes, the lowest byte
// first. The value picks the width, not the property's type: -5 in the 64-bit Big takes one byte,
// and 128 needs two because a signed byte ends at 127.
TEST_F(ComponentStreamTest, IntegersTakeTheSmallestTag) {
  struct Case {
    int64_t value;
    std::string property;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {1, "Count", Bytes({2, 1})},
      {-128, "Count", Bytes({2, 0x80})},
      {127, "Count", Bytes({2, 0x7F})},
      {128, "Count", Bytes({3, 0x80, 0})},
      {-32768, "Count", Bytes({3, 0, 0x80})},
      {32768, "Count", Bytes({4, 0, 0x80, 0, 0})},
      {std::numeric_limits<int32_t>::min(), "Count", Bytes({4, 0, 0, 0, 0x80})},
      {-5, "Big", Bytes({2, 0xFB})},
      {int64_t{1} << 31, "Big", Bytes({19, 0, 0, 0, 0x80, 0, 0, 0, 0})},
      {-(int64_t{1} << 31) - 1, "Big", Bytes({19, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const Case& c : cases) {
    auto session = MakeComponent<TTestSession>();
    ASSERT_TRUE(WriteProperty(*session, c.property, Value{c.value}));
    EXPECT_EQ(PropertyBytes(*session), Short(c.property) + c.bytes) << c.value;
    // Reading back covers sign extension: the single byte 0xFB must become -5 again in a 64-bit
    // property.
    auto back = MakeComponent<TTestSession>();
    ASSERT_TRUE(ReadComponentStream(WriteComponentStream(*session), *back).ok);
    EXPECT_EQ(ReadProperty(*back, c.property), Value{c.value}) << c.value;
  }
}

TEST_F(ComponentStreamTest, ValueTagsOfTheOtherKinds) {
  struct Case {
    const char* what;
    void (*set)(TTestSession&);
    std::string bytes;
  };
  // A list is tag 1, its values and a zero; a set is tag 11, its names and an empty name. A
  // collection is tag 14 with one such list of properties for each item, so the three zeros at its
  // end close the strings, the item and the collection. The length of a long string has four
  // bytes: 256 is 0, 1, 0, 0. The names True and False are written as the bare tags 9 and 8.
  const std::vector<Case> cases = {
      {"boolean true", [](TTestSession& s) { s.SetFlag(true); }, Short("Flag") + Bytes({9})},
      {"boolean false", [](TTestSession& s) { s.SetEnabled(false); },
       Short("Enabled") + Bytes({8})},
      {"enumeration", [](TTestSession& s) { s.SetMode(TMode::mdSafe); },
       Short("Mode") + Bytes({7}) + Short("mdSafe")},
      {"identifier True is tag 9", [](TTestSession& s) { s.SetAnswer(TAnswer::True); },
       Short("Answer") + Bytes({9})},
      {"identifier False is tag 8", [](TTestSession& s) { s.SetAnswer(TAnswer::False); },
       Short("Answer") + Bytes({8})},
      {"set",
       [](TTestSession& s) {
         s.SetModes({TMode::mdFast, TMode::mdLoud});
       },
       Short("Modes") + Bytes({11}) + Short("mdFast") + Short("mdLoud") + Bytes({0})},
      {"float is extended", [](TTestSession& s) { s.SetRatio(1.0); },
       Short("Ratio") + Bytes({5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})},
      {"date-time is a double", [](TTestSession& s) { s.SetCreated(DateTime{2.0}); },
       Short("Created") + Bytes({17, 0, 0, 0, 0, 0, 0, 0, 0x40})},
      {"short string", [](TTestSession& s) { s.SetTitle("hi"); },
       Short("Title") + Bytes({6, 2}) + "hi"},
      {"long string", [](TTestSession& s) { s.SetTitle(std::string(256, 'x')); },
       Short("Title") + Bytes({12, 0, 1, 0, 0}) + std::string(256, 'x')},
      {"list of strings", [](TTestSession& s) { s.Literals()->Add("a=1"); },
       Short("Literals.Strings") + Bytes({1, 6, 3}) + "a=1" + Bytes({0})},
      {"nested object", [](TTestSession& s) { s.Vars()->SetLevel(-1); },
       Short("Vars.Level") + Bytes({2, 0xFF})},
      {"collection", [](TTestSession& s) { s.TextAreas()->Add("T").List().Add("x"); },
       Short("TextAreas") + Bytes({14, 1}) + Short("Name") + Bytes({6}) + Short("T") +
           Short("List.Strings") + Bytes({1, 6, 1}) + "x" + Bytes({0, 0, 0})},
      {"event handler", [](TTestSession& s) { s.OnSave.Bind([](TComponent*) {}, "AppSave"); },
       Short("OnSave") + Bytes({7}) + Short("AppSave")},
  };
  for (const Case& c : cases) {
    auto session = MakeComponent<TTestSession>();
    c.set(*session);
    EXPECT_EQ(PropertyBytes(*session), c.bytes) << c.what;
  }
}

// The writer's buffer may fill anywhere, within a line of a list too: the
// bytes are those of one write, whatever its size or the string's room.
TEST_F(ComponentStreamTest, BytesDoNotDependOnTheWritersBuffer) {
  auto session = MakeComponent<TTestSession>();
  FillSessionLike(*session, 1);
  session->Literals()->Add("long=" + std::string(300, 'x'));  // beyond a short string
  session->Literals()->Add("");
  // The stream written in one call is the model for every buffer size and every amount of room
  // tried below.
  const std::string whole = WriteComponentStream(*session);
  for (const size_t bufferSize : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}}) {
    SCOPED_TRACE(bufferSize);
    std::string stream;
    {
      StringSink sink(stream);
      // With a buffer of one byte, the writer must flush in the middle of lengths, numbers and
      // names. No flush is called here: the bytes must have arrived once the block has ended and
      // the writer is gone.
      TWriter writer(sink, bufferSize);
      writer.WriteRootComponent(*session);
    }
    EXPECT_EQ(stream, whole);
  }
  // Written into a string's own storage, after what it holds, from room
  // for a few bytes or for all of them.
  for (const size_t room : {size_t{0}, size_t{5}, whole.size() + 10}) {
    SCOPED_TRACE(room);
    std::string stream = "head";
    // The string has room for nothing more, for five bytes or for the whole stream, so it has to
    // grow at different points while "head" in front of it stays untouched.
    stream.reserve(stream.size() + room);
    {
      TWriter writer(stream);
      writer.WriteRootComponent(*session);
      // The flush makes the string complete while the writer still exists. The second comparison,
      // after the block, shows that destroying the writer adds and removes nothing.
      writer.FlushBuffer();
      EXPECT_EQ(stream, "head" + whole);
    }
    EXPECT_EQ(stream, "head" + whole);
  }
}

TEST_F(ComponentStreamTest, EveryFieldReadsBack) {
  auto owner = MakeComponent<TComponent>();
  auto& source = owner->Create<TTestSession>("x7");
  FillSessionLike(source, 7);
  source.SetBig(int64_t{1} << 40);
  source.SetFlag(true);
  source.SetEnabled(false);
  source.SetTitle(std::string(300, 'q'));
  source.SetMode(TMode::mdLoud);
  source.SetModes({TMode::mdNone, TMode::mdSafe});
  source.SetAnswer(TAnswer::False);
  source.SetRatio(-1.0 / 3.0);
  source.SetCreated(DateTime{45000.75});
  source.Vars()->SetColour("teal");
  source.Vars()->SetLevel(0);
  auto& child = source.Create<TTestChild>("Child1");
  child.SetCaption("first");
  // Child and session refer to each other. A session's properties stand before its children in the
  // stream, so its Partner names a component that does not exist yet when it is read, and the
  // reference can be settled only later.
  child.SetPartner(&source);
  source.SetPartner(&child);

  const std::string stream = WriteComponentStream(source);
  auto otherOwner = MakeComponent<TComponent>();
  // The target has the source's name because a read does not rename it, and the comparison of
  // whole streams at the end includes the name.
  auto& target = otherOwner->Create<TTestSession>("x7");
  // What the target held must be replaced: the count 99 turns into 7, and the stale line must go
  // because a list is not appended to.
  target.SetCount(99);
  target.Literals()->Add("stale=1");
  const ReadResult result = ReadComponentStream(stream, target);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.skipped.empty());

  EXPECT_EQ(target.Tag(), 7);
  EXPECT_EQ(target.Count(), 7);
  EXPECT_EQ(target.Big(), int64_t{1} << 40);
  EXPECT_TRUE(target.Flag());
  EXPECT_FALSE(target.Enabled());
  EXPECT_EQ(target.Title(), std::string(300, 'q'));
  EXPECT_EQ(target.Mode(), TMode::mdLoud);
  EXPECT_EQ(target.Modes(), (SetOf<TMode>{TMode::mdNone, TMode::mdSafe}));
  EXPECT_EQ(target.Answer(), TAnswer::False);
  // Exact equality is right here: the extended format has more mantissa bits than a double, so
  // even a third comes back unchanged.
  EXPECT_EQ(target.Ratio(), -1.0 / 3.0);
  EXPECT_EQ(target.Created(), DateTime{45000.75});
  EXPECT_EQ(target.Literals()->Text(), source.Literals()->Text());
  EXPECT_EQ(target.Checked()->Text(), source.Checked()->Text());
  ASSERT_EQ(target.TextAreas()->Count(), 1);
  EXPECT_EQ(target.TextAreas()->Items(0).Name(), "Comments");
  EXPECT_EQ(target.TextAreas()->Items(0).List().Text(), source.TextAreas()->Items(0).List().Text());
  EXPECT_EQ(target.Vars()->Colour(), "teal");
  EXPECT_EQ(target.Vars()->Level(), 0);
  auto* readChild = Cast<TTestChild>(target.FindComponent("Child1"));
  ASSERT_NE(readChild, nullptr);
  EXPECT_EQ(readChild->Caption(), "first");
  EXPECT_EQ(readChild->Partner(), &target) << "\"Owner\" is the object read into";
  EXPECT_EQ(target.Partner(), readChild);
  // Writing the result again also catches a difference in a property that has no check of its own
  // above.
  EXPECT_EQ(WriteComponentStream(target), stream) << "write(read(write(x))) == write(x)";
}

TEST_F(ComponentStreamTest, ReadAssignsWhileLoadingAndCallsLoadedChildrenFirst) {
  auto source = MakeComponent<TTestSession>();
  source->SetName("Source");
  source->SetTitle("t");
  source->Create<TTestChild>("Child1");
  auto target = MakeComponent<TTestSession>();
  target->SetName("Target");
  ASSERT_TRUE(ReadComponentStream(WriteComponentStream(*source), *target).ok);
  EXPECT_EQ(target->Name(), "Target") << "a stream never renames the object it is read into";
  // The title's setter saw the loading state switched on; by the time the read returns, it is off
  // again. A setter can rely on this to hold back side effects until Loaded.
  EXPECT_TRUE(target->WasLoadingWhenTitleSet());
  EXPECT_FALSE(target->IsLoading());
  // One read calls Loaded once on the object and, below, once on the child it created.
  EXPECT_EQ(target->LoadedCalls(), 1);
  auto* child = Cast<TTestChild>(target->FindComponent("Child1"));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->LoadedCalls(), 1);
  // A second read reuses the child of the same name instead of adding one.
  ASSERT_TRUE(ReadComponentStream(WriteComponentStream(*source), *target).ok);
  EXPECT_EQ(target->ComponentCount(), 1);
}

TEST_F(ComponentStreamTest, ReferencesAreWrittenByTheNamingRule) {
  auto app = MakeComponent<TComponent>();
  app->SetName("App");
  auto& root = app->Create<TTestSession>("x1");
  auto& own = root.Create<TTestChild>("Own");
  auto& sibling = app->Create<TTestChild>("Sibling");
  auto& unnamed = root.Create<TTestChild>();
  auto nameless = MakeComponent<TComponent>();
  auto& orphanChild = nameless->Create<TTestChild>("Orphan");
  struct Case {
    TComponent* target;
    std::string name;
  };
  // Names are relative to the root being written. Its own components go by their bare name and the
  // root itself is "Owner". A component elsewhere gets its owner's name in front, or "Owner"
  // behind its own name when that owner has none. A component without a name gives an empty
  // reference.
  const std::vector<Case> cases = {{&own, "Own"},
                                   {&root, "Owner"},
                                   {&sibling, "App.Sibling"},
                                   {&orphanChild, "Orphan.Owner"},
                                   {&unnamed, ""}};
  for (const Case& c : cases) EXPECT_EQ(TWriter::ReferenceName(*c.target, root), c.name);

  // Read back into another session of the same application.
  root.SetPartner(&sibling);
  // Sibling does not belong to the copy, so "App.Sibling" has to be found through the named
  // application that owns both.
  auto& copy = app->Create<TTestSession>("x2");
  ASSERT_TRUE(ReadComponentStream(WriteComponentStream(root), copy).ok);
  EXPECT_EQ(copy.Partner(), &sibling);
}

TEST_F(ComponentStreamTest, EventsAreBoundOnlyThroughTheHandlerLookup) {
  auto source = MakeComponent<TTestSession>();
  source->OnSave.Bind([](TComponent*) {}, "AppSave");
  const std::string stream = WriteComponentStream(*source);

  auto plain = MakeComponent<TTestSession>();
  // Without a lookup, the handler name is passed over: the read succeeds and the event stays
  // unassigned.
  ReadResult result = ReadComponentStream(stream, *plain);
  ASSERT_TRUE(result.ok);
  EXPECT_FALSE(plain->OnSave.Assigned());

  std::vector<std::string> asked;
  ReadOptions options;
  // The lookup gets the object, the event and the handler's name, and has to do the binding
  // itself; the result tells the reader that it did.
  options.bindHandler = [&](TPersistent& object, const PropertyInfo& event,
                            const std::string& handler) {
    asked.push_back(event.name + "=" + handler);
    // The cast holds because this stream has one object, a TTestSession, and its event is the only
    // one asked about.
    static_cast<TTestSession&>(object).OnSave.Bind([](TComponent*) {}, handler);
    return true;
  };
  auto bound = MakeComponent<TTestSession>();
  ASSERT_TRUE(ReadComponentStream(stream, *bound, options).ok);
  EXPECT_EQ(asked, std::vector<std::string>{"OnSave=AppSave"});
  EXPECT_EQ(bound->OnSave.HandlerName(), "AppSave");
}

// A stream written by hand: one object of class TTestSession.
std::string SessionStream(const std::string& properties, const std::string& children = "") {
  // The first zero ends the properties, the second the children. The properties start at offset
  // 19: 4 for the signature, 13 for the class name and 2 for the name.
  return "TPF0" + Short("TTestSession") + Short("s") + properties + Bytes({0}) + children +
         Bytes({0});
}

// The reader keeps which property a name at a place named last time: the
// same class's streams in other orders, with names in other cases and
// unknown names in known ones' places, still find each property.
TEST_F(ComponentStreamTest, PropertiesAreFoundWhateverTheirPlaceInTheStream) {
  const std::string count = Short("Count") + Bytes({2, 3});
  const std::string title = Short("Title") + Bytes({6, 1}) + "t";
  const std::string unknown = Short("Colorz") + Bytes({2, 1});
  struct Case {
    std::string properties;
    int count;
    std::string title;
    std::vector<std::string> skipped;
  };
  // The skipped texts have no "s." in front, because the session read into has no name and the one
  // in the stream is not taken over. In the third case "count" in small letters must find Count,
  // and Colorz stands where Title stood before.
  const std::vector<Case> cases = {
      {count + title, 3, "t", {}},
      {title + count, 3, "t", {}},
      {Short("count") + Bytes({2, 4}) + unknown + title, 4, "t", {"Colorz: unknown property"}},
      {unknown + count, 3, "", {"Colorz: unknown property"}},
      {title, 0, "t", {}},
      {count + title, 3, "t", {}},
  };
  // The second round begins with whatever the first one left in the reader's memory, so the cases
  // are also met with places that are already filled.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.properties);
      auto session = MakeComponent<TTestSession>();
      const ReadResult result = ReadComponentStream(SessionStream(c.properties), *session);
      ASSERT_TRUE(result.ok) << result.error;
      EXPECT_EQ(session->Count(), c.count);
      EXPECT_EQ(session->Title(), c.title);
      EXPECT_EQ(result.skipped, c.skipped);
    }
  }
}

TEST_F(ComponentStreamTest, WhatTheProgramDoesNotKnowIsSkipped) {
  struct Case {
    std::string property;
    std::string reason;
  };
  // A value is walked by its tags even when nobody wants it, or the reader would lose its place.
  // The first case has a list with the integer 5 and the string "x" to pass over. The others have
  // a known property with an unfit value, an unknown enumeration name, a property that may not be
  // set, or a path that leads nowhere.
  const std::vector<Case> cases = {
      {Short("Colorz") + Bytes({1, 2, 5, 6, 1}) + "x" + Bytes({0}), "s.Colorz: unknown property"},
      {Short("Count") + Bytes({6, 1}) + "7", "s.Count: value does not fit the property"},
      {Short("Mode") + Bytes({7}) + Short("mdWarp"), "s.Mode: value does not fit the property"},
      {Short("Modes") + Bytes({11}) + Short("mdWarp") + Bytes({0}),
       "s.Modes: value does not fit the property"},
      {Short("Hidden") + Bytes({6, 1}) + "h", "s.Hidden: property is not stored"},
      {Short("Name") + Bytes({6, 1}) + "h", "s.Name: property is not stored"},
      {Short("Cost") + Bytes({2, 1}), "s.Cost: property is read-only"},
      {Short("Partner") + Bytes({7}) + Short("Nobody"), "s.Partner: no component named Nobody"},
      {Short("Vars.Shade") + Bytes({2, 1}), "s.Vars.Shade: unknown property"},
      {Short("Literals.Lines") + Bytes({1, 0}), "s.Literals.Lines: unknown property"},
      {Short("Literals.Strings") + Bytes({2, 1}), "s.Literals.Strings: value is not a list"},
  };
  for (const Case& c : cases) {
    auto target = MakeComponent<TTestSession>();
    // The messages start with the target's own name, so it has to be "s" for the expected texts to
    // match.
    target->SetName("s");
    const ReadResult result =
        ReadComponentStream(SessionStream(c.property + Short("Count") + Bytes({2, 9})), *target);
    ASSERT_TRUE(result.ok) << c.reason << ": " << result.error;
    // Exactly one message is expected, so a skipped value must not be mistaken for further
    // properties.
    EXPECT_EQ(result.skipped, std::vector<std::string>{c.reason});
    EXPECT_EQ(target->Count(), 9) << c.reason << ": the property after it is still read";
    EXPECT_EQ(target->Name(), "s");
  }
}

TEST_F(ComponentStreamTest, BrokenStreamsFailWithThePlaceAndChangeNothing) {
  struct Case {
    std::string stream;
    std::string error;
  };
  // Forty list tags open lists inside each other and forty zeros close them. The stream is well
  // formed, so the depth limit of 32 is what stops it.
  const std::string deepList = std::string(40, '\x01') + std::string(40, '\0');
  // Offsets count from the start of the stream. "Count" has its length byte at 19 and its letters
  // at 20 to 24, so the bad tag is at 25. For the long string the length field follows at 26:
  // 0x88, 0x13 is 5000, and what is left is "abc", two zeros and the ten bytes appended below, 15
  // in all.
  const std::vector<Case> cases = {
      {"TPX0" + Short("TTestSession"), "offset 0: Invalid stream format"},
      {SessionStream(Short("Count") + Bytes({0x20})), "offset 25: s.Count: invalid value tag 32"},
      {SessionStream(Short("Title") + Bytes({12, 0x88, 0x13, 0, 0}) + "abc"),
       "offset 26: s.Title: string length 5000, only 15 bytes left"},
      {SessionStream(Short("Title") + Bytes({18, 0, 1, 0, 0}) + "ab"),
       "offset 26: s.Title: wide string length 256, only 14 bytes left"},
      {SessionStream(Short("X") + Bytes({1}) + deepList), "s.X: nesting deeper than 32"},
      {SessionStream("", Short("TNope") + Short("n") + Bytes({0, 0})),
       "offset 20: s: Class TNope not found"},
      {SessionStream(Short("T") + Bytes({14, 6}) + Short("x")),
       "offset 22: s.T: collection item does not start with a list tag"},
      {"TPF0" + Short("") + Short("s") + Bytes({0, 0}), "offset 4: object without a class name"},
  };
  for (const Case& c : cases) {
    auto target = MakeComponent<TTestSession>();
    target->SetName("s");
    target->SetCount(4);
    target->Literals()->Add("keep=1");
    // The stream of the untouched target is a picture of its stored state, and the comparison
    // after the read uses it to show that nothing changed.
    const std::string before = WriteComponentStream(*target);
    const ReadResult result =
        ReadComponentStream(c.stream + Short("Count") + Bytes({2, 1, 0, 0}), *target);
    EXPECT_FALSE(result.ok) << c.error;
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    EXPECT_EQ(WriteComponentStream(*target), before) << c.error;
    EXPECT_FALSE(target->IsLoading());
  }
}

TEST_F(ComponentStreamTest, EveryTruncationFailsCleanly) {
  auto source = MakeComponent<TTestSession>();
  FillSessionLike(*source, 3);
  source->SetRatio(2.5);
  source->Create<TTestChild>("Child1").SetCaption("c");
  const std::string stream = WriteComponentStream(*source);
  // The cuts run from an empty stream to one that lacks just the last zero. In the longest of them
  // the lines and the child are complete, and still nothing of them may reach the target.
  for (size_t length = 0; length < stream.size(); ++length) {
    auto target = MakeComponent<TTestSession>();
    const ReadResult result = ReadComponentStream(stream.substr(0, length), *target);
    ASSERT_FALSE(result.ok) << length;
    EXPECT_EQ(target->ComponentCount(), 0) << length;
    EXPECT_EQ(target->Literals()->Count(), 0) << length;
  }
}

// The kind of what an Object property holds is kept per class: asked about
// more classes than it keeps, in changing order, related classes among
// them, every answer is still the one the casts give.
TEST(NestedObjectKindTest, EveryClassGetsTheKindOfItsOwnCasts) {
  TStringList plainList;
  TWebValueList valueList;
  TWebStateList stateList;
  TWebList webList;
  TWebListCollection collection("Areas");
  TTestVars vars;
  auto component = MakeComponent<TComponent>();
  auto child = MakeComponent<TTestChild>();
  auto session = MakeComponent<TTestSession>();
  // The table borrows its objects, so they must outlive it. The last one belongs to the session.
  struct Case {
    const TPersistent* object;
    NestedObjectKind kind;
  };
  const std::vector<Case> cases = {
      {&plainList, NestedObjectKind::StringList}, {component.get(), NestedObjectKind::Component},
      {&valueList, NestedObjectKind::StringList}, {&collection, NestedObjectKind::ListCollection},
      {&vars, NestedObjectKind::Properties},      {child.get(), NestedObjectKind::Component},
      {&stateList, NestedObjectKind::StringList}, {session.get(), NestedObjectKind::Component},
      {&webList, NestedObjectKind::StringList},   {session->Vars(), NestedObjectKind::Properties},
  };
  // Strides prime to the table's length: each round visits every case in another order.
  for (const size_t stride : {1, 3, 7}) {
    for (size_t i = 0; i < cases.size(); ++i) {
      // With ten cases, stride 3 visits 3, 6, 9, 2 and so on until each was seen once. A table of
      // twelve would have just four of its cases visited by that stride, so its length has to be
      // watched when cases are added.
      const Case& c = cases[(i * stride + stride) % cases.size()];
      EXPECT_EQ(KindOfNestedObject(*c.object), c.kind) << c.object->ClassType().Name();
    }
  }
}

TEST(ExtendedFloatTest, BytesAreTheEightyBitFormat) {
  // Eight mantissa bytes with a written leading one come first, then two bytes with the sign and
  // an exponent biased by 16383. 1.0 has the exponent 0x3FFF. -2.5 is -1.25 * 2, which gives the
  // mantissa byte 0xA0 and the exponent 0x4000, or 0xC000 with the sign.
  EXPECT_EQ(DoubleToExtended(1.0), (ExtendedBytes{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}));
  EXPECT_EQ(DoubleToExtended(-2.5), (ExtendedBytes{0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}));
  EXPECT_EQ(DoubleToExtended(0.0), (ExtendedBytes{}));
  EXPECT_EQ(DoubleToExtended(-0.0), (ExtendedBytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}));
  const double values[] = {1.0 / 3.0, -1e300,   DBL_MAX, DBL_MIN,
                           5e-324,    45000.75, -0.0,    std::numeric_limits<double>::infinity()};
  for (double value : values) {
    const ExtendedBytes bytes = DoubleToExtended(value);
    const double back = ExtendedToDouble(bytes);
    EXPECT_EQ(back, value);
    // -0.0 compares equal to 0.0, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(back), std::signbit(value));
    if constexpr (LDBL_MANT_DIG == 64) {  // the host's long double is the same format
      long double host = value;
      // Only the ten bytes of the format are compared, since a long double may be followed by
      // padding with no fixed content.
      EXPECT_EQ(std::memcmp(&host, bytes.data(), bytes.size()), 0) << value;
    }
  }
  EXPECT_TRUE(std::isnan(ExtendedToDouble(DoubleToExtended(std::nan("")))));
  // Beyond the range of a double.
  EXPECT_EQ(ExtendedToDouble({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x7F}),
            std::numeric_limits<double>::infinity());
  // The smallest extended number lies far below the smallest double and becomes zero.
  EXPECT_EQ(ExtendedToDouble({1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00}), 0.0);
}

// Doubles of every class from random bits, and extended values between and
// beyond them: the bytes are those of the host's own format where it has it.
TEST(ExtendedFloatTest, RandomValuesMatchTheEightyBitFormat) {
  // The seed is fixed, so a failing value comes up again in the next run.
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = random();
    // Clearing the eleven exponent bits leaves the sign and the mantissa random; setting them in
    // the next line does the same for infinity and NaN. Half of the values stay as drawn.
    if (i % 4 == 1) bits &= ~(uint64_t{0x7FF} << 52);  // zero or denormal
    if (i % 4 == 2) bits |= uint64_t{0x7FF} << 52;     // infinity or NaN
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    const ExtendedBytes bytes = DoubleToExtended(value);
    const double back = ExtendedToDouble(bytes);
    // A NaN has to stay a NaN, but its payload bits are not compared, and neither is the host's
    // format.
    if (std::isnan(value)) {
      EXPECT_TRUE(std::isnan(back));
      continue;
    }
    uint64_t backBits = 0;
    std::memcpy(&backBits, &back, sizeof backBits);
    // Comparing bits and not values also tells -0.0 from 0.0.
    ASSERT_EQ(backBits, bits) << value;
    if constexpr (LDBL_MANT_DIG == 64) {
      long double host = value;
      ASSERT_EQ(std::memcmp(&host, bytes.data(), bytes.size()), 0) << value;
    }
  }
  if constexpr (LDBL_MANT_DIG == 64) {
    for (int i = 0; i < 20000; ++i) {
      ExtendedBytes bytes{};
      // The top mantissa bit is the written leading one, which a normal number of this format must
      // have.
      const uint64_t mantissa = random() | (uint64_t{1} << 63);
      std::memcpy(bytes.data(), &mantissa, 8);
      // Exponents of normal doubles and beyond the largest, both signs.
      const int exponent = 16383 - 1022 + static_cast<int>(random() % 2200);
      // The exponent runs from 15361 to 17560. A double ends at 16383 + 1023 = 17406, so the upper
      // part has to become infinity. The sign is the highest of the 16 bits.
      const int top = exponent | (i % 2 == 0 ? 0x8000 : 0);
      bytes[8] = static_cast<uint8_t>(top);
      bytes[9] = static_cast<uint8_t>(top >> 8);
      long double host = 0;
      std::memcpy(&host, bytes.data(), bytes.size());
      // The host's own conversion from long double is the model, so rounding to the double's 53
      // bits has to agree as well.
      ASSERT_EQ(ExtendedToDouble(bytes), static_cast<double>(host)) << exponent;
    }
  }
}

// Inherits SetUp, so the test classes are registered for the clone tests too.
class CloneComponentTest : public ComponentStreamTest {};

// A clone copies the template while its name is empty.
class NameClearer {
 public:
  // The name is copied before the body clears it. The component is held by reference and must
  // outlive this object.
  explicit NameClearer(TComponent& component) : component_(component), name_(component.Name()) {
    component_.SetName({});
  }
  // The name comes back on every way out of the block, a failed assertion or an exception
  // included.
  ~NameClearer() { component_.SetName(name_); }

 private:
  TComponent& component_;
  std::string name_;
};

TEST_F(CloneComponentTest, CloneHasTheStoredStateTheChildrenAndTheHandlers) {
  auto module = MakeComponent<TComponent>();
  auto& app = module->Create<TComponent>("App");
  auto& templ = module->Create<TTestSession>("kwSession0");
  FillSessionLike(templ, 0);
  templ.SetTitle("template");
  int saves = 0;
  templ.OnSave.Bind([&](TComponent*) { ++saves; }, "AppSave");
  int clicks = 0;
  auto& child = templ.Create<TTestChild>("Button");
  child.OnClick.Bind([&] { ++clicks; }, "ButtonClick");

  // The clone goes under the owner and the name passed in, not under the template's owner. The
  // cast holds because a clone has its template's class.
  auto& clone = static_cast<TTestSession&>(CloneComponent(&app, templ, "x5"));
  EXPECT_EQ(clone.Name(), "x5");
  EXPECT_EQ(clone.Owner(), &app);
  EXPECT_EQ(templ.Name(), "kwSession0");
  EXPECT_EQ(clone.Title(), "template");
  EXPECT_EQ(clone.Literals()->Text(), templ.Literals()->Text());
  EXPECT_EQ(clone.OnSave.HandlerName(), "AppSave");
  // The clone's event runs the function bound to the template, so what that function captures must
  // live as long as the clone.
  clone.OnSave(&clone);
  EXPECT_EQ(saves, 1);
  auto* clonedChild = Cast<TTestChild>(clone.FindComponent("Button"));
  ASSERT_NE(clonedChild, nullptr);
  clonedChild->OnClick();
  EXPECT_EQ(clicks, 1);
}

// The direct copy must leave a clone exactly as the stream does: the same
// stored bytes and the same loading behaviour, for every property kind and
// the odd values (bare-tag enumeration names, NaN, a denormal, a long
// string); shapes it does not handle take the stream.
TEST_F(CloneComponentTest, DirectCopyGivesTheStreamsClone) {
  struct Case {
    const char* what;
    std::function<void(TTestSession&, TComponent& module)> fill;
    bool direct;
  };
  // The flag says whether the direct copy may handle the template. A reference to another
  // component or an owned component rules it out, and CloneComponent must then give the stream's
  // result all the same.
  const std::vector<Case> cases = {
      {"defaults", [](TTestSession&, TComponent&) {}, true},
      {"every kind",
       [](TTestSession& t, TComponent&) {
         FillSessionLike(t, 3);
         t.SetBig(int64_t{1} << 40);
         t.SetFlag(true);
         t.SetEnabled(false);
         t.SetTitle(std::string(300, 't'));
         t.SetMode(TMode::mdSafe);
         t.SetModes({TMode::mdFast, TMode::mdLoud});
         t.SetAnswer(TAnswer::False);
         t.SetRatio(0.1);
         t.SetCreated({45000.25});
         t.SetHidden("not stored");
         t.Vars()->SetColour("teal");
         t.Vars()->SetLevel(0);
         t.TextAreas()->Add("");  // an item without name or lines
       },
       true},
      {"odd floats",
       [](TTestSession& t, TComponent&) {
         t.SetAnswer(TAnswer::True);
         t.SetRatio(std::nan(""));
         t.SetCreated({5e-324});
       },
       true},
      {"reference",
       [](TTestSession& t, TComponent& module) { t.SetPartner(module.FindComponent("App")); },
       false},
      {"owned component",
       [](TTestSession& t, TComponent&) { t.Create<TTestChild>("Button").SetCaption("go"); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto module = MakeComponent<TComponent>();
    auto& app = module->Create<TComponent>("App");
    auto& other = module->Create<TComponent>("Other");
    auto& templ = module->Create<TTestSession>("kwSession0");
    c.fill(templ, *module);
    {
      // The question is asked with the template's name cleared, as it is during a clone, and the
      // block ends before the real clones are made so that the name is back.
      NameClearer unnamed(templ);
      auto probe = MakeComponent<TTestSession>();
      EXPECT_EQ(CanCopyStoredState(templ, *probe), c.direct);
    }
    auto& direct = static_cast<TTestSession&>(CloneComponent(&app, templ, "x5"));
    // The second clone has another owner because both are called "x5", and an owner does not take
    // the same name twice.
    auto& streamed = static_cast<TTestSession&>(CloneComponentByStream(&other, templ, "x5"));
    // Comparing streams also works for the NaN case, where comparing the two ratios would fail
    // because NaN does not equal itself.
    EXPECT_EQ(WriteComponentStream(direct), WriteComponentStream(streamed));
    EXPECT_EQ(direct.LoadedCalls(), streamed.LoadedCalls());
    EXPECT_EQ(direct.WasLoadingWhenTitleSet(), streamed.WasLoadingWhenTitleSet());
    EXPECT_FALSE(direct.IsLoading());
    // The template's hidden text is not stored, so neither way may carry it over, and both clones
    // must hold the same value.
    EXPECT_EQ(direct.Hidden(), streamed.Hidden());
    EXPECT_EQ(templ.Name(), "kwSession0");
  }
}

TEST_F(CloneComponentTest, DirectCopyFailsWhereTheWriterDoes) {
  auto app = MakeComponent<TComponent>();
  auto& templ = app->Create<TTestSession>("kwSession0");
  // The writer stores an enumeration by name, so a value without one cannot be written. The direct
  // copy needs no name and must still refuse it with the same exception.
  templ.SetMode(static_cast<TMode>(9));  // a value without a name
  EXPECT_THROW(CloneComponent(app.get(), templ, "x5"), EWriteError);
  EXPECT_THROW(CloneComponentByStream(app.get(), templ, "x5"), EWriteError);
  // The one component left is the template.
  EXPECT_EQ(app->ComponentCount(), 1) << "the half-made clone is freed";
  EXPECT_EQ(templ.Name(), "kwSession0");
}

// Two numbers whose names fill the stream's short strings: the first
// exactly (with the ".Strings" a list path may add), the second one byte
// more, stored only while Long holds.
class TLongNames : public TComponent {
 public:
  using TComponent::TComponent;
  static const ClassInfo& StaticClass() {
    // A short string holds 255 bytes. 247 for the name and 8 for ".Strings" come to exactly 255,
    // while 248 + 8 is 256. StoredWhen belongs to the Property call just before it. The
    // description is built on the first call and shared by all objects of the class.
    static const ClassInfo info =
        ClassBuilder<TLongNames>("TLongNames", &TComponent::StaticClass())
            .Creator()
            .Property(std::string(247, 'a'), &TLongNames::Fits, &TLongNames::SetFits)
            .Property(std::string(248, 'b'), &TLongNames::TooLong, &TLongNames::SetTooLong)
            .StoredWhen(&TLongNames::Long)
            .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  int Fits() const { return 1; }
  // Both setters ignore their value, so this class can show whether a copy is allowed but not what
  // a copy would carry over.
  void SetFits(int) {}
  int TooLong() const { return 2; }
  void SetTooLong(int) {}
  bool Long() const { return long_; }
  void SetLong(bool on) { long_ = on; }

 private:
  bool long_ = false;
};

TEST_F(CloneComponentTest, DirectCopyTakesNoPathTooLongForTheStream) {
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored" : "not stored");
    auto from = MakeComponent<TLongNames>();
    auto to = MakeComponent<TLongNames>();
    from->SetLong(stored);
    // The longer name matters only when its property would be written: the direct copy is allowed
    // while Long is off and refused once it is on.
    EXPECT_EQ(CanCopyStoredState(*from, *to), !stored);
  }
}

TEST_F(CloneComponentTest, FailedCloneLeavesNothingBehind) {
  auto app = MakeComponent<TComponent>();
  auto& templ = app->Create<TTestSession>("kwSession0");
  // This component takes the name the clone asks for.
  app->Create<TTestSession>("x5");
  EXPECT_THROW(CloneComponent(app.get(), templ, "x5"), std::exception) << "name taken";
  // Template and x5 are the two; the clone that failed on its name must not stay with the owner.
  EXPECT_EQ(app->ComponentCount(), 2);
  EXPECT_EQ(templ.Name(), "kwSession0");

  auto& bare = app->Create<TComponent>("Bare");  // TComponent has no creator
  EXPECT_THROW(CloneComponent(app.get(), bare, "x6"), std::exception);
  // Template, x5 and Bare are left. The name of the template is checked after each failure because
  // cloning clears it for a time.
  EXPECT_EQ(app->ComponentCount(), 3);
  EXPECT_EQ(bare.Name(), "Bare");
}

}  // namespace
}  // namespace tralvo::test
