#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/NetworkOptions.h"
#include "settings/ConfigStore.h"

// Every value the launcher keeps from one run to the next, with its kind and the default a
// read gives. All live in one section of the configuration store; each read asks the store
// and each write reaches it at once. Store errors (StoreError, RegistryError) go to the caller.
namespace corvane {

inline constexpr const char* kSettingsSection = "Settings";

// Servers are numbered 1 to 4; the per-server values exist for those alone.
inline constexpr int kServerCount = 4;
bool isServer(int server);

// Integer "Language": 0 Russian, 1 English. The startup read spells it "language"; names
// compare without case, so both name one value.
inline constexpr int kDefaultLanguage = 1;
int storedLanguage(ConfigStore& store);
void storeLanguage(ConfigStore& store, int language);

// Integer "serverNum": the selected server. The store checks no range.
inline constexpr int kDefaultServer = 3;
int storedServer(ConfigStore& store);
void storeServer(ConfigStore& store, int server);

// Integer "RequestsInFlight": how many of the update's requests may be in flight together,
// 1 to 64 (1: one after another); a stored value outside that range reads as the nearest.
inline constexpr int kMostRequestsInFlight = 64;
int storedRequestsInFlight(ConfigStore& store);

// Text "ClientDirectory"N: the full path of server N's game client folder, `fallback` (the
// current directory at the moment of the read) while none is stored.
std::string clientDirectory(ConfigStore& store, int server, const std::string& fallback);
void storeClientDirectory(ConfigStore& store, int server, const std::string& directory);
// The folder of server N's game while none was chosen. A launcher run from a folder of the
// player's own takes the current folder; an installed one (installedProgram) its own folder
// below the player's data folder, made here on first use.
std::string defaultClientDirectory(int server);
// Server N's stored client directory, else its default (which is made only then).
std::string clientDirectoryOrDefault(ConfigStore& store, int server);
// The client directories of the servers but N that exist: each stored one, else an installed
// launcher's default; none is made.
std::vector<std::string> otherClientDirectories(ConfigStore& store, int server);

// Text "lastUpdate"N: the local date and time of the patch worker's last transfer for server
// N, shown as stored. A server outside 1 to 4 gets no stamp.
inline constexpr const char* kUnknownLastUpdate = "unknown";
std::string lastUpdate(ConfigStore& store, int server);
void stampLastUpdate(ConfigStore& store, int server, const std::string& stamp);

// Text "RateLimit": the download cap in bytes per second as decimal text, "0" or absent for
// none; any other text reads as none.
std::uint64_t storedRateLimit(ConfigStore& store);
void storeRateLimit(ConfigStore& store, std::uint64_t bytesPerSecond);

// Text "KeptDownloadsLimit": how many bytes the downloads that did not finish may keep
// together, as decimal text ("0": none is kept); none when absent or any other text, which
// leaves the choice to the caller.
std::optional<std::uint64_t> storedKeptDownloadsLimit(ConfigStore& store);
void storeKeptDownloadsLimit(ConfigStore& store, std::uint64_t bytes);

// Text "Proxy": the proxy's address as parseProxyUrl takes it, without a user name or password;
// empty or absent for the environment's proxy variables. Text that is no such address reads as
// empty.
std::string storedProxy(ConfigStore& store);
void storeProxy(ConfigStore& store, const std::string& proxy);

// The stored proxy and a fresh cap of the stored rate, for one run.
NetworkOptions storedNetworkOptions(ConfigStore& store, const Clock& clock = steadyClock());
// A run's options: the proxy as given, and a cap of the rate (none for 0).
NetworkOptions networkOptions(const std::string& proxy, std::uint64_t bytesPerSecond,
                              const Clock& clock = steadyClock());

}  // namespace corvane
