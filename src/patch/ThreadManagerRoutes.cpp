// The routes of a patch run that need no `.zip`: the release's chunk manifest and its store on
// every host, and the player's files that may stand in for downloads.
#include "patch/ChunkRouteError.h"
#include "patch/ManifestFetch.h"
#include "patch/ThreadManager.h"
#include "platform/Log.h"
#include "support/ScopeExit.h"

namespace corvane {

std::optional<ChunkManifest> ThreadForDownLoad::takeChunkManifest() {
    if (!URL.starts_with(settings_.distUrl) || fileAreas_.empty()) {
        // A server folder away from the distribution host has no store beside it.
        return std::nullopt;
    }
    const std::string folder = URL.substr(settings_.distUrl.size());
    const std::string address = fileAreas_.front() + "/" + kChunkManifestName;
    // The run's bookkeeping, not a file of the client: no bar moves for it.
    const UnseenTransfers unseen(*http);
    const ScopeExit restore([&] { http->setMaxBodyBytes(0); });
    http->setMaxBodyBytes(settings_.maxListBytes);
    try {
        return fetchChunkManifest(*http, address, folder + kChunkManifestName,
                                  {settings_.publisherKey, window_});
    } catch (const ChunkRouteError&) {
        logCaughtError("the files come as .zip only");
    } catch (const HttpTransferError&) {
        logCaughtError("the files come as .zip only");
    }
    return std::nullopt;
}

RouteWithoutArchive ThreadForDownLoad::routeWithoutArchive(const ChunkManifest* manifest) {
    RouteWithoutArchive route{{manifest, {{}, std::move(digested_)}}, nullptr};
    for (const std::filesystem::path& folder : window_.otherClientFolders()) {
        // Servers that share this client folder have nothing else to give.
        std::error_code error;
        if (!std::filesystem::equivalent(folder, clientDir_, error) && !error) {
            route.context.local.otherClientDirs.push_back(folder);
        }
    }
    if (manifest == nullptr) {
        return route;
    }
    auto fetcher = std::make_unique<ChunkFetcher>(
        std::make_unique<HttpRequests>(
            workerHttpOptions(settings_.userAgent, settings_.caFile, network_), requestsInFlight_,
            clock_),
        mirrors_.areasOf(settings_.distUrl + "chunks/"), clock_);
    std::lock_guard<std::mutex> guard(httpLock_);
    if (disconnected_) {
        fetcher->disconnect();
    }
    chunkFetcher_ = std::move(fetcher);
    route.fetcher = chunkFetcher_.get();
    return route;
}

}  // namespace corvane
