// The program's message box: the text, one OK button, "Tumbo" as the title; no icon beside the
// text of a message, the critical icon beside an error report. Its title bar shows the program's
// icon, which the window services give every window of the application.
#pragma once

#include <QString>
#include <string>

class QMessageBox;
class QWidget;

namespace tumbo {

// The text as the box shows it: CR LF starts a new line, and a run of more than 40 characters
// without a space (a long path) may break after each '/' or '\' and every 40 characters, so that
// the box's word wrap can fold it.
QString MessageBoxText(const std::string& text);

enum class MessageKind { kMessage, kErrorReport };

// Builds the box, ready to be shown.
void SetUpMessageBox(QMessageBox& box, const std::string& text,
                     MessageKind kind = MessageKind::kMessage);

// Shows the box modally; returns when the user has confirmed it.
void ShowMessageBox(const std::string& text, QWidget* parent = nullptr,
                    MessageKind kind = MessageKind::kMessage);

}  // namespace tumbo
