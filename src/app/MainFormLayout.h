#pragma once

#include <array>

#include "platform/Clock.h"
#include "platform/ProgressBar.h"
#include "platform/Scene.h"

namespace corvane {

// The main window's scene and its controls. The members are declared in drawing order and each
// one adds its control to the scene as it is initialised, so the order below is the order in
// which the controls are stacked (a later one lies above an earlier one).
class MainFormLayout {
  public:
    static constexpr double kWidth = 700;
    static constexpr double kHeight = 450;
    static constexpr double kBarFull = kFullBarWidth;

    explicit MainFormLayout(Clock& clock);
    MainFormLayout(const MainFormLayout&) = delete;
    MainFormLayout& operator=(const MainFormLayout&) = delete;

    Scene scene;

    Control& MAIN_FORM;
    Control& START_BLOCK;
    Control& START_ON;
    Control& START_PRESS;
    Control& START_GAME;
    Control& CANCEL_ON;
    Control& CANCEL_PRESS;
    Control& CANCEL_BUTTON;
    Control& UPDATE_BLOCK;
    Control& UPDATE_ON;
    Control& UPDATE_PRESS;
    Control& UPDATE_BUTTON;
    Control& FAST_BLOCK;
    Control& FAST_ON;
    Control& FAST_PRESS;
    Control& FAST_BUTTON;
    Control& EXIT_ON;
    Control& EXIT_PRESS;
    Control& EXIT_BUTTON;
    Control& MIN_ON;
    Control& MIN_PRESS;
    Control& MIN_BUTTON;
    Control& FileProgress;
    Control& TotalProgress;
    Control& SETTINGS_ON;
    Control& SETTINGS_PRESS;
    Control& SETTINGS_BUTTON;
    Control& SERVER_SPLIT_1;
    Control& SERVER_SPLIT_2;
    Control& SERVER_SPLIT_3;
    Control& SERVER_SPLIT_4;
    Control& SERVER_NAME_1;
    Control& SERVER_NAME_2;
    Control& SERVER_NAME_3;
    Control& SERVER_NAME_4;
    Control& SERVER_BUTTON_1_ON;
    Control& SERVER_BUTTON_1_SELECTED;
    Control& SERVER_BUTTON_1;
    Control& SERVER_BUTTON_2_ON;
    Control& SERVER_BUTTON_2_SELECTED;
    Control& SERVER_BUTTON_2;
    Control& SERVER_BUTTON_3_ON;
    Control& SERVER_BUTTON_3_SELECTED;
    Control& SERVER_BUTTON_3;
    Control& SERVER_BUTTON_4_ON;
    Control& SERVER_BUTTON_4_SELECTED;
    Control& SERVER_BUTTON_4;
    Control& ChromiumFMX1;
    Control& ENG;
    Control& RUS;
    Control& STATUS;
    // Sizes, rate and time left of the downloads, over the total bar; hidden otherwise.
    Control& SPEED_LINE;
    Control& ENG_SELECTED;
    Control& RUS_SELECTED;

    // The per-server controls by server number 1 to 4 (index 0 unused), for the steps that
    // treat the four servers alike.
    const std::array<Control*, 5> SERVER_NAME;
    const std::array<Control*, 5> SERVER_SPLIT;
    const std::array<Control*, 5> SERVER_BUTTON;
    const std::array<Control*, 5> SERVER_BUTTON_ON;
    const std::array<Control*, 5> SERVER_BUTTON_SELECTED;
};

}  // namespace corvane
