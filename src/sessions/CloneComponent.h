// CloneComponent: a new component of a template's class with the template's
// stored state, as the component stream would carry it. Main thread only.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/TComponent.h"

namespace tralvo {

// Empties the template's name for the time of the copy, creates an instance
// of its class owned by owner, writes the template with its owned
// components into memory (writer buffer of 4096 bytes) and reads that back
// into the instance (or, for a template of the usual shape, copies the
// same state directly: StoredStateCopy.h), then copies the event handlers of the template and of
// its owned components to the instance's components at the same positions
// (of the same class), restores the template's name and names the instance.
// Throws TWebException when the class cannot be created and EReadError /
// EWriteError when the stream fails; the instance is then freed and the
// template keeps its name.
// leftEmpty: names of list or collection properties of the instance that
// end empty instead of copied (lists the caller empties right away anyway).
TComponent& CloneComponent(TComponent* owner, TComponent& templateComponent,
                           const std::string& name,
                           std::span<const std::string_view> leftEmpty = {});
// The same, always through the stream.
TComponent& CloneComponentByStream(TComponent* owner, TComponent& templateComponent,
                                   const std::string& name);

// Copies the handlers of every event of `from` to `to` (same class chain);
// then the same for their owned components, position by position.
void CopyEventHandlers(const TComponent& from, TComponent& to);

}  // namespace tralvo
