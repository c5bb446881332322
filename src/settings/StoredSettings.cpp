/*
 * Gives each setting its value name and default, and checks or bounds several of them as they are
 * read. Speeds and sizes are kept as decimal text, since the store's integers are plain int.
 * Malformed text in these reads as no setting, while a StoreError passes through to the caller.
 * The client folder functions also look at the disk, and the default folder is created when it is
 * asked for.
 */
#include "settings/StoredSettings.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "platform/ClientFolder.h"
#include "platform/HttpRequests.h"
#include "platform/Log.h"
#include "platform/ProgramFolder.h"

namespace corvane {

namespace {

// Server 2 turns "ClientDirectory" into "ClientDirectory2". The range is not checked here.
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
    // A stored 0 or negative number becomes 1, so at least one request can run.
    return std::clamp(stored, 1, kMostRequestsInFlight);
}

std::string clientDirectory(ConfigStore& store, int server, const std::string& fallback) {
    return store.ReadString(kSettingsSection, perServer("ClientDirectory", server), fallback);
}

void storeClientDirectory(ConfigStore& store, int server, const std::string& directory) {
    store.WriteString(kSettingsSection, perServer("ClientDirectory", server), directory);
}

std::string defaultClientDirectory(int server) {
    // Without a valid server or an installed program there is no folder per server, so the client
    // folder's own text is used.
    if (!isServer(server) || !installedProgram(runningProgramFolder())) {
        return clientFolderText();
    }
    const std::filesystem::path folder = installedClientFolder(server);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        // A failure is only logged: the path is returned all the same, and the caller must not
        // take it as proof that the folder exists.
        logError("the game folder " + folder.string() + " cannot be made: " + error.message());
    }
    return folder.string();
}

std::string clientDirectoryOrDefault(ConfigStore& store, int server) {
    // No path holds this byte: it tells an absent value from a stored empty one.
    const std::string absent(1, '\x01');
    const std::string stored = clientDirectory(store, server, absent);
    // A stored empty string comes back empty. The default is worked out only for an absent value,
    // because doing so may create a folder.
    return stored == absent ? defaultClientDirectory(server) : stored;
}

std::vector<std::string> otherClientDirectories(ConfigStore& store, int server) {
    const bool installed = installedProgram(runningProgramFolder());
    std::vector<std::string> folders;
    for (int other = 1; other <= kServerCount; ++other) {
        if (other == server) {
            continue;
        }
        std::string folder = clientDirectory(store, other, "");
        // An absent and an empty value count alike here. The path comes from installedClientFolder
        // because defaultClientDirectory would create folders for servers the player may not use.
        if (folder.empty() && installed) {
            folder = installedClientFolder(other).string();
        }
        std::error_code error;
        // With the error_code overload a missing or unreadable path gives false and is left out,
        // not thrown.
        if (!folder.empty() && std::filesystem::is_directory(folder, error)) {
            folders.push_back(std::move(folder));
        }
    }
    return folders;
}

std::string lastUpdate(ConfigStore& store, int server) {
    return store.ReadString(kSettingsSection, perServer("lastUpdate", server), kUnknownLastUpdate);
}

void stampLastUpdate(ConfigStore& store, int server, const std::string& stamp) {
    // An invalid server is ignored, so no value such as "lastUpdate0" is written.
    if (isServer(server)) {
        store.WriteString(kSettingsSection, perServer("lastUpdate", server), stamp);
    }
}

std::uint64_t storedRateLimit(ConfigStore& store) {
    const std::string text = store.ReadString(kSettingsSection, "RateLimit", "0");
    // Fifteen digits fit in 64 bits, so stoull cannot throw for range. Testing for digits also
    // keeps out a sign: stoull would accept "-1" and wrap it to 18446744073709551615.
    const bool decimal = !text.empty() && text.size() <= 15 &&
                         text.find_first_not_of("0123456789") == std::string::npos;
    return decimal ? std::stoull(text) : 0;
}

void storeRateLimit(ConfigStore& store, std::uint64_t bytesPerSecond) {
    store.WriteString(kSettingsSection, "RateLimit", std::to_string(bytesPerSecond));
}

std::optional<std::uint64_t> storedKeptDownloadsLimit(ConfigStore& store) {
    const std::string text = store.ReadString(kSettingsSection, "KeptDownloadsLimit", "");
    // Nineteen digits still fit: 9999999999999999999 is below 18446744073709551615. No value is
    // kept apart from 0, which is a limit in its own right.
    const bool decimal = !text.empty() && text.size() <= 19 &&
                         text.find_first_not_of("0123456789") == std::string::npos;
    if (!decimal) {
        return std::nullopt;
    }
    return std::stoull(text);
}

void storeKeptDownloadsLimit(ConfigStore& store, std::uint64_t bytes) {
    store.WriteString(kSettingsSection, "KeptDownloadsLimit", std::to_string(bytes));
}

std::string storedProxy(ConfigStore& store) {
    const std::string text = store.ReadString(kSettingsSection, "Proxy", "");
    // A stored text that does not parse reads as empty, which stands for the environment's proxy.
    return parseProxyUrl(text, false).value_or("");
}

void storeProxy(ConfigStore& store, const std::string& proxy) {
    store.WriteString(kSettingsSection, "Proxy", proxy);
}

NetworkOptions storedNetworkOptions(ConfigStore& store, const Clock& clock) {
    return networkOptions(storedProxy(store), storedRateLimit(store), clock);
}

NetworkOptions networkOptions(const std::string& proxy, std::uint64_t bytesPerSecond,
                              const Clock& clock) {
    NetworkOptions options{.proxy = proxy, .rateCap = nullptr};
    // A null rateCap stands for no cap. Copies of the options share the one RateCap object through
    // the pointer.
    if (bytesPerSecond != 0) {
        options.rateCap = std::make_shared<RateCap>(bytesPerSecond, clock);
    }
    return options;
}

}  // namespace corvane
