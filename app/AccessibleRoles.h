#pragma once

// How a screen reader sees the settings window: installs, once for the process, the accessible
// roles where Qt's own would mislead it. Called before the window is first asked for its
// interface (Qt keeps an object's interface once made).
void InstallAccessibleRoles();
