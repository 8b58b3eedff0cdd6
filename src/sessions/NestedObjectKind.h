// What an Object property holds, as the component stream writes and reads
// it: a reference to a component, the lines of a string list, a
// collection of named lists, or an object of its own properties. Any
// thread.
#pragma once

#include "base/TComponent.h"

namespace tralvo {

enum class NestedObjectKind { Component, StringList, ListCollection, Properties };

// Of the object's class, by casts whose answers are kept per class.
NestedObjectKind KindOfNestedObject(const TPersistent& object);

}  // namespace tralvo
