#pragma once

#include <string>

#include "platform/Clock.h"
#include "platform/FolderChooser.h"
#include "platform/Scene.h"
#include "platform/TextPrompt.h"
#include "settings/SettingsOwner.h"

namespace corvane {

// The settings window: for the server selected in the main window it shows the server's name,
// its last update and its client directory, and lets the player pick and apply a new client
// directory. It lies over the main window while shown and hides itself on Apply or close. Its
// title and its captions follow the launcher's language each time it is shown. Below the
// folder's row, the network rows show the download speed cap and the proxy; each row's button
// asks for a new value and stores it at once, for the next run. A last button opens the folder
// of the launcher's log.
class TForm2 {
  public:
    static constexpr double kWidth = 700;
    static constexpr double kHeight = 450;
    static constexpr double kFadeSeconds = 0.3;

    TForm2(Clock& clock, SettingsOwner& form1, FolderChooser& chooser, TextPrompt& prompt);
    TForm2(const TForm2&) = delete;
    TForm2& operator=(const TForm2&) = delete;

    // The native window around the scene; before the first show(). It gets its title here.
    void attachWindow(WindowHost& host);

    // What the main window's settings button does: fills the window (FormShow) and shows it. A
    // window already shown is left as it is.
    void show();

    void FormShow();
    std::string getServerName() const;
    void DirButtonClick();
    void ApplyButtonMouseUp();
    void CloseIMGClick();
    void RateButtonClick();
    void ProxyButtonClick();
    void LogButtonClick();
    void AnimateButton(Control& image, double value);

    // The folder last picked with the browse button; empty until one is picked.
    const std::string& pickedDirectory() const { return dir; }

    Scene scene;

    // In drawing order: a later control lies above an earlier one.
    Control& Main_FORM;
    Control& ApplyOnIMG;
    Control& ApplyPressIMG;
    Control& ApplyButton;
    Control& CloseIMG;
    Control& DirButton;
    Control& Label1;
    Control& ServerSelected;
    Control& lastUpdate;
    // The captions of the three labels and of the Apply button, in the launcher's language.
    Control& ServerCaption;
    Control& LastUpdateCaption;
    Control& LocationCaption;
    Control& ApplyCaption;
    // The network rows and the log folder button.
    Control& RateButton;
    Control& ProxyButton;
    Control& LogOnIMG;
    Control& LogButton;
    Control& RateCaption;
    Control& RateLabel;
    Control& ProxyCaption;
    Control& ProxyLabel;
    Control& LogCaption;

  private:
    void bindHandlers();
    void bindKeyboard();
    void applyLanguage();
    void showNetworkRows();

    SettingsOwner& form1_;
    FolderChooser& chooser_;
    TextPrompt& prompt_;
    WindowHost* host_ = nullptr;
    std::string dir;
};

}  // namespace corvane
