#include "settings/StoredSettings.h"

#include <algorithm>

#include "platform/HttpRequests.h"

namespace corvane {

namespace {

std::string perServer(const char* name, int server) {
    return name + std::to_string(server);
}

}  // namespace

bool isServer(int server) {
    return server >= 1 && server <= kServerCount;
}

int storedLanguage(ConfigStore& store) {
    return store.ReadInteger(kSettingsSection, "language", kDefaultLanguage);
}

void storeLanguage(ConfigStore& store, int language) {
    store.WriteInteger(kSettingsSection, "Language", language);
}

int storedServer(ConfigStore& store) {
    return store.ReadInteger(kSettingsSection, "serverNum", kDefaultServer);
}

void storeServer(ConfigStore& store, int server) {
    store.WriteInteger(kSettingsSection, "serverNum", server);
}

int storedRequestsInFlight(ConfigStore& store) {
    const int stored =
        store.ReadInteger(kSettingsSection, "RequestsInFlight", kDefaultRequestsInFlight);
    return std::clamp(stored, 1, kMostRequestsInFlight);
}

std::string clientDirectory(ConfigStore& store, int server, const std::string& fallback) {
    return store.ReadString(kSettingsSection, perServer("ClientDirectory", server), fallback);
}

void storeClientDirectory(ConfigStore& store, int server, const std::string& directory) {
    store.WriteString(kSettingsSection, perServer("ClientDirectory", server), directory);
}

std::string lastUpdate(ConfigStore& store, int server) {
    return store.ReadString(kSettingsSection, perServer("lastUpdate", server), kUnknownLastUpdate);
}

void stampLastUpdate(ConfigStore& store, int server, const std::string& stamp) {
    if (isServer(server)) {
        store.WriteString(kSettingsSection, perServer("lastUpdate", server), stamp);
    }
}

}  // namespace corvane
