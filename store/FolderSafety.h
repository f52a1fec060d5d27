#pragma once

#include <string>

// What the program and the helper run and load must be out of reach of every other user: a user
// who may write the executable, its folder or a folder Qt loads code or configuration from could
// make them run anything as the user who starts them.

// Keeps Qt to its own plugin folder: by default it also loads plugins from the executable's
// folder. Called before the application object is made. (A qt.conf beside the executable is not
// read because each program embeds one naming Qt's own folders, which Qt looks for first.)
void KeepQtToItsOwnFolders();

// Why the program must not start, or "" when it may: the executable, or a folder on the way to it
// or to Qt's plugin and data folders, may be written by a user other than its owner or root
// (group or others may write it, and a folder lacks the sticky bit that would keep them to their
// own entries). One line, naming the file or folder and the fix.
std::string UnsafeProgramFolder();
