#include "settings/SettingsForm.h"

namespace corvane {

// Reading order: the folder button beside the path, Apply, then the close button. Escape
// closes the window as its close button does.
void TForm2::bindKeyboard() {
    const std::pair<Control*, const char*> buttons[] = {
        {&DirButton, "Choose folder"},
        {&ApplyButton, "Apply"},
        {&CloseIMG, "Close"},
    };
    std::vector<Control*> order;
    for (const auto& [control, name] : buttons) {
        control->accessibleName = [text = std::string(name)] { return text; };
        order.push_back(control);
    }
    scene.setFocusOrder(std::move(order));
    for (Control* label : {&Label1, &ServerSelected, &lastUpdate}) {
        label->accessibleName = [label] { return label->text; };
    }
    scene.onEscape = [this] { CloseIMGClick(); };
}

}  // namespace corvane
