#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// How a page speaks to the operator: given by whoever composes the pages.
struct PageMessages
{
    // A box with the text and an OK button.
    std::function<void(const std::string &text)> show;
    // The default error report, for a failure no rule caught.
    std::function<void(const std::string &text)> error;

    // The failures an action of the store met, each in a box, in order: before its confirmation.
    void showFailures(const std::vector<std::string> &failures) const
    {
        for (const std::string &failure : failures)
            show(failure);
    }
};

// Every event handler is entered through this guard: a failure nobody caught goes to the error
// report and the program goes on. No exception may cross Qt's event loop.
template <class Report, class Handler> void GuardedBy(const Report &reportError, Handler &&handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception &failure) {
        reportError(failure.what());
    } catch (...) {
        reportError("Unknown failure");
    }
}
