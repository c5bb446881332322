#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "publish/Publish.h"

namespace corvane {

struct RollbackRequest {
    std::filesystem::path serverFolder;  // patchlist_N
    // The number of the kept release to make live again; none: the newest one below the live.
    std::optional<long> release;
    // The publisher's private key: needed when the releases are signed.
    std::filesystem::path keyFile = {};
    std::chrono::seconds signatureValidity = kDefaultSignatureValidity;
    std::size_t keep = kDefaultKeptReleases;
};

struct RollbackResult {
    long restored = 0;              // the kept release made live again
    std::filesystem::path release;  // the new release that serves it
    std::uint64_t serial = 0;       // of the list's new signature; 0 when unsigned
};

// Makes a kept release live again as a new release: its files (hard links, so it takes no
// space), its list signed anew with a serial above the live list's, so that a launcher that
// accepted the newer list accepts this one. Checked and switched in as a publish is. Throws
// PublishError; the live release is untouched then.
RollbackResult rollBack(const RollbackRequest& request, PublishProgress& progress);

}  // namespace corvane
