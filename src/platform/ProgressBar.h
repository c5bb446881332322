#pragma once

// The two progress bars of the main window, as the window lays them out and the workers
// drive them.
namespace corvane {

// The width in pixels of a full bar.
inline constexpr double kFullBarWidth = 398;

// The file bar's width for `countSoFar` of `announced` bytes; a count past the announced size
// is not clamped. Only meaningful while `announced` is not 0.
inline double fileBarWidth(double countSoFar, double announced) {
    return countSoFar / (announced / kFullBarWidth);
}

}  // namespace corvane
