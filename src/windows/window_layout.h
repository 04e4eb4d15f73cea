// The layout of the program's windows in twips (1440 twips = 1 inch), the unit they are drawn in,
// and the arithmetic that turns it into pixels and centres a window on the screen. Both window
// forms (Qt on Linux, Win32 on Windows) lay their controls out from these tables.
#pragma once

#include "ui_port/window_services.h"

namespace tumbo {

inline constexpr double kTwipsPerInch = 1440.0;

// A place in twips: left, top, width, height.
struct TwipsRect {
  int left, top, width, height;
};

// What tells the two folder dialogs apart on the screen. The names are the windows' and
// controls' object names, by which tests and screenshots find them.
struct FolderDialogLayout {
  const char* window_name;
  const char* caption;
  const char* prompt;
  int client_width, client_height;  // twips
  const char* ok_name;
  const char* drive_list_name;
  const char* folder_tree_name;
  TwipsRect cancel, ok, drive_list, folder_tree, prompt_place;
};

// The source dialog ("CHK Files") and the destination dialog ("Recover To...").
extern const FolderDialogLayout kSourceFolderDialog;
extern const FolderDialogLayout kDestinationFolderDialog;

// The status window ("Tumbo Read / Recover Status"): the file and type lines in bordered boxes,
// the state line below them and the progress bar under it.
struct StatusWindowLayout {
  const char* caption;
  int client_width, client_height;  // twips
  TwipsRect file, type, state, progress;
};

extern const StatusWindowLayout kStatusWindowLayout;

// px = twips * logical dpi / 1440, rounded to the nearest pixel.
int TwipsToPixels(double twips, double dpi);

// Where a window with this outer size (frame and title bar included, in pixels) goes on a screen
// of screen_width x screen_height pixels: top := screen height / 2 - window height / 2, then
// left := screen width / 2 - window width / 2, in twips, each half computed on its own in floating
// point, the result kept as a single-precision twip value and then turned back into pixels.
// Nothing is clamped: a window larger than the screen gets a negative top or left. The result is
// relative to the screen's top left corner.
struct PixelPoint {
  int x, y;
};
PixelPoint CentredOffset(int screen_width, int screen_height, int window_width, int window_height,
                         double dpi_x, double dpi_y);

// The status window's progress bar runs from 0 to kProgressSteps; its position for how far the
// run has come.
inline constexpr int kProgressSteps = 1000;
int ProgressPosition(const RunProgress& run);

}  // namespace tumbo
