#include "app/MainForm.h"

namespace corvane {

// Reading order: the server row, the language flags, the window's own buttons top right, then
// the buttons at the bottom. A flag's selected look lies over the plain one and takes its
// clicks, so it is the one that takes the focus.
void TForm1::bindKeyboard() {
    std::vector<Control*> order;
    for (int server = 1; server <= 4; ++server) {
        Control& button = *SERVER_BUTTON[server];
        Control& name = *SERVER_NAME[server];
        button.accessibleName = [server, &name] {
            return name.text.empty() ? "Server " + std::to_string(server) : name.text;
        };
        order.push_back(&button);
    }
    const std::pair<Control*, const char*> buttons[] = {
        {&ENG_SELECTED, "English"},   {&RUS_SELECTED, "Russian"}, {&SETTINGS_BUTTON, "Settings"},
        {&MIN_BUTTON, "Minimize"},    {&EXIT_BUTTON, "Close"},    {&UPDATE_BUTTON, "Full check"},
        {&FAST_BUTTON, "Fast check"}, {&START_GAME, "Start"},     {&CANCEL_BUTTON, "Cancel"},
    };
    for (const auto& [control, name] : buttons) {
        control->accessibleName = [text = std::string(name)] { return text; };
        order.push_back(control);
    }
    scene.setFocusOrder(std::move(order));

    STATUS.accessibleName = [this] { return STATUS.text; };
    FileProgress.accessibleName = [] { return std::string("File progress"); };
    TotalProgress.accessibleName = [] { return std::string("Total progress"); };
}

}  // namespace corvane
