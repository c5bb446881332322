/*
 * Builds the settings window as a scene of controls and ties their mouse events to handlers that
 * read and write the store. The constructor adds the controls, binds the handlers and sets the
 * captions; attachWindow must then supply the host before the window is shown or hidden, since
 * those steps use it without a null check. Showing the window reads its labels afresh from the
 * store. A picked folder waits in dir until Apply writes it, while the speed cap and the proxy are
 * written as soon as their prompt gives a valid answer.
 */
#include "settings/SettingsForm.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "platform/ClientFolder.h"
#include "platform/Log.h"
#include "platform/NetworkOptions.h"
#include "platform/Process.h"
#include "settings/SelectDir.h"
#include "settings/SettingsTexts.h"
#include "settings/StoredSettings.h"

namespace corvane {
namespace {

// Colours are written red, green, blue from the high byte down: 0x9370DB is red 0x93, green 0x70,
// blue 0xDB.
constexpr std::uint32_t kMediumPurple = 0x9370DB;
constexpr std::uint32_t kCrimson = 0xDC143C;
constexpr double kStampFontSize = 14;
constexpr std::uint32_t kCaptionLilac = 0xB8A8D8;
constexpr std::uint32_t kApplyCaptionRose = 0xF6DCD2;
constexpr double kCaptionFontSize = 12;
constexpr double kApplyCaptionFontSize = 11;
constexpr const char* kCaptionFont = "DejaVu Sans";

// The form keeps the returned reference as a member for its whole life, so the scene must not move
// or drop a control once it is added. A picture that starts at opacity 0 stays unseen until
// AnimateButton fades it in.
Control& image(Scene& scene, const std::string& name, Rect rect, double opacity,
               const std::string& picture) {
    Control& control = scene.add(name, ControlKind::Image, rect);
    control.opacity = opacity;
    control.picture = picture;
    return control;
}

Control& label(Scene& scene, const std::string& name, Rect rect, std::uint32_t rgb,
               double pixelSize) {
    Control& control = scene.add(name, ControlKind::Label, rect);
    control.style.rgb = rgb;
    control.style.pixelSize = pixelSize;
    return control;
}

Control& caption(Scene& scene, const std::string& name, Rect rect, std::uint32_t rgb,
                 double pixelSize) {
    Control& control = label(scene, name, rect, rgb, pixelSize);
    control.style.fontFamily = kCaptionFont;
    return control;
}

// A store error ends the handler that met it, as an unhandled error would, but must not unwind
// through the toolkit's event loop: the window stays usable and the reason goes where a
// support person can find it.
template <typename Step>
void reportingStoreErrors(Step step) {
    try {
        // A throw abandons the rest of the step, but what ran before it stands. Other exception
        // types are not caught here.
        step();
    } catch (const StoreError& error) {
        std::cerr << "Corvane: settings store: " << error.what() << '\n';
        logError(std::string("settings store: ") + error.what());
    }
}

}  // namespace

// Members are initialised in the order the header declares them, whatever the order written here.
// The scene must come first because the calls below add to it, and the order of adding is the
// drawing order. ApplyOnIMG, ApplyPressIMG and ApplyButton share one rectangle: the last has no
// picture, stays at opacity 0 and takes the mouse, while the two below it are faded as hover and
// press effects. LogOnIMG and LogButton are paired the same way.
TForm2::TForm2(Clock& clock, SettingsOwner& form1, FolderChooser& chooser, TextPrompt& prompt)
    : scene(clock),
      Main_FORM(image(scene, "Main_FORM", Rect{0, 0, kWidth, kHeight}, 1, "SETTINGS_FORM")),
      ApplyOnIMG(image(scene, "ApplyOnIMG", Rect{299, 272, 90, 19}, 0, "ApplyOnIMG")),
      ApplyPressIMG(image(scene, "ApplyPressIMG", Rect{299, 272, 90, 19}, 0, "ApplyPressIMG")),
      ApplyButton(image(scene, "ApplyButton", Rect{299, 272, 90, 19}, 0, "")),
      CloseIMG(image(scene, "CloseIMG", Rect{501, 131, 14, 14}, 0, "CloseIMG")),
      DirButton(image(scene, "DirButton", Rect{457, 241, 26, 21}, 0, "DirButton")),
      Label1(label(scene, "Label1", Rect{208, 241, 241, 17}, kMediumPurple, 0)),
      ServerSelected(
          label(scene, "ServerSelected", Rect{252, 153, 120, 17}, kCrimson, kStampFontSize)),
      lastUpdate(label(scene, "lastUpdate", Rect{288, 182, 153, 17}, kCrimson, kStampFontSize)),
      // Each caption's base line sits where the labels beside it expect it; labels take no
      // mouse events, so the Apply button's caption leaves its hit area to it.
      ServerCaption(
          caption(scene, "ServerCaption", Rect{196, 155, 54, 14}, kCaptionLilac, kCaptionFontSize)),
      LastUpdateCaption(caption(scene, "LastUpdateCaption", Rect{196, 184, 90, 14}, kCaptionLilac,
                                kCaptionFontSize)),
      LocationCaption(caption(scene, "LocationCaption", Rect{196, 223, 259, 14}, kCaptionLilac,
                              kCaptionFontSize)),
      ApplyCaption(caption(scene, "ApplyCaption", Rect{299, 272, 90, 19}, kApplyCaptionRose,
                           kApplyCaptionFontSize)),
      RateButton(image(scene, "RateButton", Rect{457, 303, 26, 21}, 0, "DirButton")),
      ProxyButton(image(scene, "ProxyButton", Rect{457, 329, 26, 21}, 0, "DirButton")),
      LogOnIMG(image(scene, "LogOnIMG", Rect{265, 357, 170, 19}, 0, "LogOnIMG")),
      LogButton(image(scene, "LogButton", Rect{265, 357, 170, 19}, 0, "")),
      RateCaption(
          caption(scene, "RateCaption", Rect{196, 307, 98, 14}, kCaptionLilac, kCaptionFontSize)),
      RateLabel(label(scene, "RateLabel", Rect{304, 305, 149, 17}, kMediumPurple, 0)),
      ProxyCaption(
          caption(scene, "ProxyCaption", Rect{196, 333, 98, 14}, kCaptionLilac, kCaptionFontSize)),
      ProxyLabel(label(scene, "ProxyLabel", Rect{304, 331, 149, 17}, kMediumPurple, 0)),
      LogCaption(caption(scene, "LogCaption", Rect{265, 357, 170, 19}, kApplyCaptionRose,
                         kApplyCaptionFontSize)),
      form1_(form1),
      chooser_(chooser),
      prompt_(prompt) {
    // A deep client folder would run over the browse button and out of the window.
    Label1.style.elided = true;
    ApplyCaption.style.centered = true;
    ApplyCaption.style.bold = true;
    ProxyLabel.style.elided = true;
    LogCaption.style.centered = true;
    LogCaption.style.bold = true;
    bindHandlers();
    bindKeyboard();
    // This asks form1_ for the language, so the owner must be able to answer before the form is
    // built. No host is attached yet, so the title is left for attachWindow.
    applyLanguage();
}

// The closures hold this. The deleted copy constructor also rules out moving the form, so the
// pointer stays right as long as the form lives.
void TForm2::bindHandlers() {
    ApplyButton.onEnter = [this] { AnimateButton(ApplyOnIMG, 1); };
    ApplyButton.onLeave = [this] {
        AnimateButton(ApplyOnIMG, 0);
        // Leaving with the mouse button still held must clear the pressed picture too, or it would
        // stay lit after the pointer has gone.
        AnimateButton(ApplyPressIMG, 0);
    };
    ApplyButton.onMouseDown = [this](MouseButton, double, double) {
        AnimateButton(ApplyPressIMG, 1);
    };
    ApplyButton.onMouseUp = [this](MouseButton, double, double) {
        // Handlers that call the store run inside reportingStoreErrors; browsing, closing and
        // opening the log folder make no store call of their own and are bound bare.
        reportingStoreErrors([this] { ApplyButtonMouseUp(); });
    };
    CloseIMG.onEnter = [this] { AnimateButton(CloseIMG, 1); };
    CloseIMG.onLeave = [this] { AnimateButton(CloseIMG, 0); };
    CloseIMG.onClick = [this] { CloseIMGClick(); };
    DirButton.onEnter = [this] { AnimateButton(DirButton, 1); };
    DirButton.onLeave = [this] { AnimateButton(DirButton, 0); };
    DirButton.onClick = [this] { DirButtonClick(); };
    for (Control* button : {&RateButton, &ProxyButton}) {
        // The pointer is captured by value: the loop variable is gone by the time the event comes,
        // so a reference to it would dangle.
        button->onEnter = [this, button] { AnimateButton(*button, 1); };
        button->onLeave = [this, button] { AnimateButton(*button, 0); };
    }
    RateButton.onClick = [this] { reportingStoreErrors([this] { RateButtonClick(); }); };
    ProxyButton.onClick = [this] { reportingStoreErrors([this] { ProxyButtonClick(); }); };
    LogButton.onEnter = [this] { AnimateButton(LogOnIMG, 1); };
    LogButton.onLeave = [this] { AnimateButton(LogOnIMG, 0); };
    LogButton.onClick = [this] { LogButtonClick(); };
}

void TForm2::attachWindow(WindowHost& host) {
    host_ = &host;
    // Repeated because the constructor's call found no host to give the title to.
    applyLanguage();
}

void TForm2::applyLanguage() {
    const SettingsTexts& texts = settingsTexts(form1_.getLanguage());
    if (host_ != nullptr) {
        host_->setTitle(texts.title);
    }
    ServerCaption.text = texts.serverCaption;
    LastUpdateCaption.text = texts.lastUpdateCaption;
    LocationCaption.text = texts.locationCaption;
    ApplyCaption.text = texts.applyCaption;
    RateCaption.text = texts.rateCaption;
    ProxyCaption.text = texts.proxyCaption;
    LogCaption.text = texts.logFolderCaption;
}

// The speed row is filled before the proxy is read, so a store error on the second read still
// leaves the first row up to date.
void TForm2::showNetworkRows() {
    const int language = form1_.getLanguage();
    RateLabel.text = shownRateLimit(storedRateLimit(form1_.store()), language);
    ProxyLabel.text = shownProxy(storedProxy(form1_.store()), language);
}

void TForm2::show() {
    // Filling an open window again would move it back to the main window's corner and replace a
    // picked but not yet applied folder in Label1 with the stored one.
    if (host_->isVisible()) {
        return;
    }
    // The window shows even when a stored value cannot be read: Apply writes the directory
    // afresh, which is how the player repairs it.
    reportingStoreErrors([this] { FormShow(); });
    host_->show();
    scene.changed();
}

// The position and captions are set before the first store read, so a window whose stored values
// cannot be read still appears in its place and in the right language.
void TForm2::FormShow() {
    host_->moveTo(form1_.windowLeft(), form1_.windowTop());
    applyLanguage();
    ServerSelected.text = getServerName();
    const int server = form1_.selectedServer();
    if (isServer(server)) {
        // The qualified name is needed: inside this class a plain lastUpdate is the label, which
        // hides the function that reads the store.
        lastUpdate.text =
            shownLastUpdate(corvane::lastUpdate(form1_.store(), server), form1_.getLanguage());
        // With no directory stored, this can also create the default folder on disk, so showing
        // the window is not purely a read.
        Label1.text = clientDirectoryOrDefault(form1_.store(), server);
    }
    showNetworkRows();
}

// serverLabel takes a server from 1 up, so a selection outside the range gives an empty name
// instead of a call.
std::string TForm2::getServerName() const {
    const int server = form1_.selectedServer();
    return isServer(server) ? form1_.serverLabel(server) : std::string();
}

// This changes only dir and the label; the store and the current folder wait for
// ApplyButtonMouseUp. The empty fallback means that a cancelled dialog leaves dir empty, which
// Apply takes as nothing to write.
void TForm2::DirButtonClick() {
    dir = TSelectDir::SelectDirectoryC(form1_.getLanguage(), chooser_, "");
    Label1.text = dir;
    scene.changed();
}

// The order matters when the store fails: the write comes first, so a StoreError skips both
// entering the folder and hiding, and the window stays open with the choice still in dir.
void TForm2::ApplyButtonMouseUp() {
    AnimateButton(ApplyPressIMG, 0);
    const int server = form1_.selectedServer();
    if (isServer(server) && !dir.empty()) {
        storeClientDirectory(form1_.store(), server, dir);
    }
    // A folder that cannot be entered (none picked, or gone since) leaves the current one.
    if (!dir.empty()) {
        // This test leaves out the server, so a picked folder is entered even when no valid server
        // is selected and nothing was stored.
        enterClientFolder(dir, "client folder");
    }
    host_->hide();
}

void TForm2::CloseIMGClick() {
    host_->hide();
}

// A value the player gave is stored at once; one that cannot be taken leaves the stored value
// and says so in the row until the next showing.
void TForm2::RateButtonClick() {
    const int language = form1_.getLanguage();
    const std::uint64_t stored = storedRateLimit(form1_.store());
    const auto answer = prompt_.askText(ratePromptTexts(language), rateLimitText(stored));
    if (!answer) {
        return;
    }
    // The condition asks whether there is a value, not whether it is nonzero: an answer parsed as
    // 0 is stored and removes the cap. The write precedes the label, so a failed write does not
    // show a speed that was not kept.
    if (const auto rate = parseRateLimit(*answer)) {
        storeRateLimit(form1_.store(), *rate);
        logInfo("download speed cap set to " + rateLimitText(*rate) + " bytes per second");
        RateLabel.text = shownRateLimit(*rate, language);
    } else {
        RateLabel.text = settingsTexts(language).notTaken;
    }
    scene.changed();
}

// A user name or password is not taken: the store keeps its values as plain text.
void TForm2::ProxyButtonClick() {
    const int language = form1_.getLanguage();
    const auto answer = prompt_.askText(proxyPromptTexts(language), storedProxy(form1_.store()));
    if (!answer) {
        return;
    }
    // An empty string inside the optional is a valid answer too: it is stored as it is, logged as
    // the environment's proxy and shown with that wording. Only an optional without a value leads
    // to the refusal text.
    if (const auto proxy = parseProxyUrl(*answer, false)) {
        storeProxy(form1_.store(), *proxy);
        logInfo("proxy set to " + (proxy->empty() ? std::string("the environment's") : *proxy));
        ProxyLabel.text = shownProxy(*proxy, language);
    } else {
        ProxyLabel.text = settingsTexts(language).notTaken;
    }
    scene.changed();
}

void TForm2::LogButtonClick() {
    const std::filesystem::path folder = Log::defaultFile().parent_path();
    // The error_code overload reports a failure without throwing a filesystem_error into the event
    // loop. The result is not looked at: the folder is handed to the desktop either way.
    std::error_code error;
    // The log may not exist yet: the folder is made so that the desktop has one to show.
    std::filesystem::create_directories(folder, error);
    shellOpen(folder.string());
}

// The value is the opacity to end at, 1 for shown and 0 for hidden. The hover and press effects
// all pass through here and so share one duration.
void TForm2::AnimateButton(Control& image, double value) {
    scene.fadeOpacity(image, value, kFadeSeconds, FadeRestart::FromRunningTarget);
}

}  // namespace corvane
