#include "settings/SettingsForm.h"
#include "settings/SettingsTexts.h"

namespace corvane {

// Reading order: the folder button beside the path, Apply, the network rows' buttons, the log
// folder button, then the close button. Escape
// closes the window as its close button does. The buttons' names follow the language.
void TForm2::bindKeyboard() {
    using Name = const char* SettingsTexts::*;
    const std::pair<Control*, Name> buttons[] = {
        {&DirButton, &SettingsTexts::chooseFolderName}, {&ApplyButton, &SettingsTexts::applyName},
        {&RateButton, &SettingsTexts::rateName},        {&ProxyButton, &SettingsTexts::proxyName},
        {&LogButton, &SettingsTexts::logFolderCaption}, {&CloseIMG, &SettingsTexts::closeName},
    };
    std::vector<Control*> order;
    for (const auto& [control, name] : buttons) {
        control->accessibleName = [this, name] {
            return std::string(settingsTexts(form1_.getLanguage()).*name);
        };
        order.push_back(control);
    }
    scene.setFocusOrder(std::move(order));
    for (Control* label : {&Label1, &ServerSelected, &lastUpdate, &RateLabel, &ProxyLabel}) {
        label->accessibleName = [label] { return label->text; };
    }
    scene.onEscape = [this] { CloseIMGClick(); };
}

}  // namespace corvane
