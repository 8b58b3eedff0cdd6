// CopyStoredState: gives a freshly made component the stored state of
// another of its class without going through the component stream, with the
// same result as writing `from` with TWriter and reading the bytes into `to`
// with TReader: the same properties are set, in the same order, to the
// values the stream would carry (a float goes through its 80-bit form, an
// enumeration through its name), lists and collections are replaced, `to`
// is in the loading state meanwhile and Loaded runs on it afterwards.
// Main thread only.
#pragma once

#include <span>
#include <string_view>

#include "base/TComponent.h"

namespace tralvo {

// Whether `from` has a shape the copy handles: no owned components, no
// stored reference to a component, a property table (and nested objects'
// tables) whose names each find their own row, nested objects of the same
// classes in `to`, names within the stream's limits. A clone of any other
// shape goes through the stream.
bool CanCopyStoredState(const TComponent& from, const TComponent& to);

// Copies as described above; call only when CanCopyStoredState holds.
// Throws EWriteError where TWriter would (an enumeration value or set
// member without a name, a string too long for the stream); `to` may then
// be half-copied and is to be freed, as a failed stream read leaves it.
// leftEmpty: names of list or collection properties of `to` itself that
// keep their fresh, empty contents (for lists the caller empties anyway).
void CopyStoredState(const TComponent& from, TComponent& to,
                     std::span<const std::string_view> leftEmpty = {});

}  // namespace tralvo
