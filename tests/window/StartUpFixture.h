#pragma once

#include "WindowFixture.h"

// The window as the start leaves it. The start's tests and the workstation groups' tests share this
// suite and its name (by which the runs choose them), so they share its fixture too.
class StartUp : public WindowTest
{
};
