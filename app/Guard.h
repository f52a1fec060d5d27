#pragma once

#include "MessageBox.h"

#include <exception>
#include <utility>

// Every event handler is entered through this guard: a failure nobody caught is shown in the
// default error box and the program goes on. No exception may cross Qt's event loop.
template <class Handler> void Guarded(Handler &&handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception &failure) {
        ShowError(failure.what());
    } catch (...) {
        ShowError("Unknown failure");
    }
}
