#pragma once

#include "MessageBox.h"
#include "Page.h"

#include <utility>

// The window's event handlers are guarded as the pages' are: a failure nobody caught is shown in
// the default error box.
template <class Handler> void Guarded(Handler &&handler) noexcept
{
    GuardedBy(ShowError, std::forward<Handler>(handler));
}
