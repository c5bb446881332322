#pragma once

#include <string>

#include "settings/ConfigStore.h"

namespace corvane {

// What the settings window needs of the main window. The main window implements it.
class SettingsOwner {
  public:
    virtual ~SettingsOwner() = default;
    virtual int windowLeft() const = 0;
    virtual int windowTop() const = 0;
    virtual int selectedServer() const = 0;  // serverNum
    virtual int getLanguage() const = 0;
    // The text the main window's server name label N (1 to 4) shows now.
    virtual std::string serverLabel(int server) const = 0;
    virtual ConfigStore& store() = 0;
};

}  // namespace corvane
