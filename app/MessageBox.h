#pragma once

#include <QString>
#include <functional>
#include <string>

// The application title: the executable's file name cut at its first full stop, every character
// after the first in lower case ("ARVSet" gives "Arvset"). Every message box carries it.
QString ApplicationTitle();
// The same rule for a given executable path.
QString ApplicationTitleOf(const QString &executablePath);

// A modal box with the text and an OK button.
void ShowMessage(const std::string &text);
// The default error report: the same box with an error icon.
void ShowError(const std::string &text);

// Tests see what the operator would see: while a recorder is set, boxes are handed to it
// (caption and text) instead of being shown, and return at once as if OK had been pressed.
using MessageBoxRecorder = std::function<void(const QString &caption, const QString &text)>;
void SetMessageBoxRecorder(MessageBoxRecorder recorder);
