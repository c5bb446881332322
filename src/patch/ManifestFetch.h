#pragma once

#include <chrono>
#include <string>

#include "patch/ChunkManifest.h"
#include "platform/SignedText.h"

namespace corvane {

class Http;

// GETs the chunk manifest at `address` (the server folder's address followed by
// kChunkManifestName) and, with a publisher key in `trust`, its signature under `name`
// ("patchlist_N/patchlist.chunks"), as the patch list is fetched. Throws ManifestUnusable for
// every reason the chunk route cannot be taken: no manifest, a refused signature, a text that
// is not a manifest; a broken transfer throws as Http does.
ChunkManifest fetchChunkManifest(
    Http& http, const std::string& address, const std::string& name, const ListTrust& trust,
    std::chrono::sys_seconds now =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));

}  // namespace corvane
