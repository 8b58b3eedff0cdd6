// TReader: reads the binary component stream back into components, over
// the same property tables TWriter writes from. Main thread only.
// Layout and limits: docs/formats/session-file.md.
//
// Two passes. The first walks the whole stream and checks it (every tag,
// every length against the bytes left, nesting depth, the class of every
// child object); a fault there throws EReadError and changes nothing. The
// second assigns: the root keeps its own name (a file never renames the
// object it is read into); a child object reuses the owned component of the
// same name and class, else is created by class name through
// ComponentClasses(); every component read is put into the loading state;
// lists ("<prop>.Strings") and collections replace the lists' contents;
// references are resolved after the whole stream, then Loaded runs on each
// component read, children before their owner.
//
// What the program does not know is skipped, not fatal, so that files of an
// older or newer version still load: an unknown property, a value whose tag
// does not fit the property's kind, an enumeration or set member without a
// name, a value the setter refuses, a property the table marks as not
// stored, a reference that names no component. Each is listed in Skipped().
// Event identifiers are handed to ReadOptions::bindHandler when there is
// one; handlers are code, so without it they are left as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/TComponent.h"
#include "core/StringList.h"
#include "sessions/StreamFormat.h"

namespace tralvo {

class TWebListCollection;

struct ReadOptions {
  // Binds an event to the handler the stream names; false when it has none.
  std::function<bool(TPersistent& object, const PropertyInfo& event, const std::string& handler)>
      bindHandler;
  // Finds a component a reference names outside the root ("Module1" of
  // "Module1.Grid1") beyond the root's own owner, which is searched first.
  std::function<TComponent*(std::string_view name)> findGlobalComponent;
  // Offered every string list before its lines are read; true when it
  // filled the list with those lines by itself (they are then passed over).
  std::function<bool(TStringList& list)> takeLines;
  // Offered the lines read for a string list (each with object 0) before
  // they are added one by one; true when it made them the list's lines
  // itself, as a Clear and an Add of each would have.
  std::function<bool(TStringList& list, std::vector<TStringEntry>& lines)> putLines;
  // When it points to true, the stream is one this process wrote itself,
  // so the checking pass is left out.
  const bool* writtenHere = nullptr;
};

class TReader {
 public:
  // baseOffset: where the stream starts in its file, for the offsets of errors.
  explicit TReader(std::string_view stream, ReadOptions options = {}, size_t baseOffset = 0);

  // Reads "TPF0" and one object into root (see above). Throws EReadError
  // naming the offset and the property path; a fault found by the checking
  // pass leaves root unchanged. A setter that throws ends the read with its
  // exception; components created so far are then freed.
  void ReadRootComponent(TComponent& root);
  // "<object path>.<property>: reason" for every value read but not applied.
  const std::vector<std::string>& Skipped() const { return skipped_; }

 private:
  struct Fixup {
    TPersistent* object;
    const PropertyInfo* property;
    std::string name;
    std::string path;
  };
  struct Scalar;
  struct Target;

  // Bytes.
  [[noreturn]] void Fail(size_t offset, const std::string& message) const;
  [[noreturn, gnu::cold, gnu::noinline]] void FailShort(size_t count, const char* what) const;
  [[noreturn, gnu::cold, gnu::noinline]] void FailTag(size_t offset, uint8_t tag) const;
  void Need(size_t count, const char* what) const;
  uint8_t PeekByte() const;
  uint8_t ReadByte();
  uint64_t ReadLittleEndian(int byteCount);
  std::string_view ReadBytes(size_t count, const char* what);
  std::string_view ReadShortString();
  ValueTag ReadTag();
  uint32_t ReadLength(size_t unitSize, const char* what);

  // Both passes.
  void ReadSignature();
  void ReadObjectPrefix();
  void SkipValue(ValueTag tag, int depth);
  void SkipCollection(int depth);
  void EnterDepth(int depth) const;

  // Checking pass.
  void CheckObject(const TComponent* existing, int depth);

  // Assigning pass.
  void ReadObject(TComponent& object, int depth);
  TComponent& ReadChild(TComponent& owner);
  // place: the property's place in the object's list of the stream.
  void ReadProperty(TPersistent& object, size_t place, int depth);
  Target ResolvePath(TPersistent& object, size_t place, std::string_view path) const;
  void ReadObjectValue(TPersistent& object, const PropertyInfo& property, ValueTag tag, int depth);
  void ReadEventValue(TPersistent& object, const PropertyInfo& property, ValueTag tag, int depth);
  void ReadStrings(TStringList& list, ValueTag tag, int depth);
  template <class Consumer>
  void ReadStringItems(int depth, Consumer&& consume);
  std::string ReadStringValue(ValueTag tag);  // tags 6, 12, 18
  void ReadStringInto(ValueTag tag, std::string& text);
  void ReadCollection(TWebListCollection& collection, int depth);
  Scalar ReadScalar(ValueTag tag);
  void ResolveFixups(TComponent& root);
  TComponent* FindReference(TComponent& root, std::string_view name) const;
  void Skip(const std::string& reason);

  std::string_view data_;
  size_t pos_ = 0;
  ReadOptions options_;
  size_t baseOffset_;
  std::string objectPath_;
  std::string propertyPath_;
  std::vector<Fixup> fixups_;
  std::vector<TComponent*> loaded_;   // post-order: children before owners
  std::vector<TComponent*> created_;  // freed when the read fails
  std::vector<std::string> skipped_;
};

struct ReadResult {
  bool ok = false;
  std::string error;                 // with offset and property path
  std::vector<std::string> skipped;  // see TReader::Skipped
};

// Reads a component stream into root; any failure (a setter's exception
// too) is returned, never thrown.
ReadResult ReadComponentStream(std::string_view stream, TComponent& root,
                               const ReadOptions& options = {}, size_t baseOffset = 0);

}  // namespace tralvo
