#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

// The chunk route cannot give this file; the update takes the file's `.zip` instead. The
// message says why, for the log. Nothing of the target has been touched when it is thrown.
class ChunkRouteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// No manifest, one that is not a manifest or whose signature a keyed build refuses, one that
// names no such file or gives it another MD5 than the list.
class ManifestUnusable : public ChunkRouteError {
  public:
    using ChunkRouteError::ChunkRouteError;
};

// The store does not give a chunk the manifest names (the host answers with an error status).
class ChunkMissing : public ChunkRouteError {
  public:
    using ChunkRouteError::ChunkRouteError;
};

// A stored chunk is not what its name says: not zstd data, another size, or other bytes than
// its SHA-256 (a damaged chunk, or one of another file under this name).
class ChunkCorrupt : public ChunkRouteError {
  public:
    using ChunkRouteError::ChunkRouteError;
};

// Every chunk was right but the file they make is not the one the list names: the manifest
// gave the chunks of another file.
class AssembledMismatch : public ChunkRouteError {
  public:
    using ChunkRouteError::ChunkRouteError;
};

}  // namespace corvane
