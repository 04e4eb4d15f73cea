/*
 * Holds the twip layout tables of the two folder dialogs and the status window, with the
 * arithmetic the window forms apply to them. TwipsToPixels converts places and sizes,
 * CentredOffset centres a window by going back to twips through PixelsToTwips and CentredTwips,
 * and ProgressPosition scales a run's bytes to the progress bar's range.
 */
#include "windows/window_layout.h"

#include <algorithm>
#include <cmath>

namespace tumbo {

const FolderDialogLayout kSourceFolderDialog = {
    "frmSelect",
    "CHK Files",
    "Select the directory where your CHK files are located",
    2775,
    3705,
    "cmdOk",
    "drvSelect",
    "dirSelect",
    // cmdCancel, cmdOk, drvSelect, dirSelect, Label1
    {1560, 3240, 975, 375},
    {240, 3240, 975, 375},
    {120, 2760, 2535, 315},
    {120, 720, 2535, 1890},
    {120, 120, 2535, 495}};

const FolderDialogLayout kDestinationFolderDialog = {
    "frmSaveAs",
    "Recover To...",
    "Select a directory where recovered files will be saved",
    2790,
    3630,
    "cmdOK",
    "drvSaveAs",
    "dirSaveAs",
    // cmdCancel, cmdOK, drvSaveAs, dirSaveAs, Label1
    {1560, 3120, 975, 375},
    {240, 3120, 975, 375},
    {120, 2640, 2535, 315},
    {120, 600, 2535, 1890},
    {120, 120, 2535, 375}};

const StatusWindowLayout kStatusWindowLayout = {
    "Tumbo Read / Recover Status",
    5130,
    1845,
    // lblFileNameStatus, lblFileTypeStatus, lblStatus, progress
    {480, 120, 4335, 375},
    {480, 720, 4335, 375},
    {1080, 1320, 3015, 255},
    {480, 1650, 4335, 90}};

namespace {

// This is the unrounded inverse of TwipsToPixels, and dpi must not be zero.
double PixelsToTwips(int pixels, double dpi) { return pixels * kTwipsPerInch / dpi; }

// One coordinate of the centring, in twips as the window layout keeps them.
float CentredTwips(int screen_pixels, int window_pixels, double dpi) {
  const double screen_half = PixelsToTwips(screen_pixels, dpi) / 2.0;
  const double window_half = PixelsToTwips(window_pixels, dpi) / 2.0;
  // The result is narrowed to float before it is turned back into pixels.
  return static_cast<float>(screen_half - window_half);
}

}  // namespace

int TwipsToPixels(double twips, double dpi) {
  // lround rounds halves away from zero. At 120 dpi, 975 twips is 81.25, which gives 81.
  return static_cast<int>(std::lround(twips * dpi / kTwipsPerInch));
}

PixelPoint CentredOffset(int screen_width, int screen_height, int window_width, int window_height,
                         double dpi_x, double dpi_y) {
  // Top is computed before left, and neither is clamped.
  const float top = CentredTwips(screen_height, window_height, dpi_y);
  const float left = CentredTwips(screen_width, window_width, dpi_x);
  return {TwipsToPixels(left, dpi_x), TwipsToPixels(top, dpi_y)};
}

int ProgressPosition(const RunProgress& run) {
  // A zero total gives 0 instead of dividing by zero. Clamping done to the total keeps the result
  // within 0..kProgressSteps. long double keeps done * 1000 from overflowing for large counts, and
  // the cast truncates, so 1 of 3 bytes gives 333.
  if (run.run_bytes_total == 0) return 0;
  const std::uint64_t done = std::min(run.run_bytes_done, run.run_bytes_total);
  return static_cast<int>(static_cast<long double>(done) * kProgressSteps /
                          static_cast<long double>(run.run_bytes_total));
}

}  // namespace tumbo
