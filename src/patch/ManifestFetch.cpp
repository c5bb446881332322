/*
 * Gets the signed chunk manifest and parses it, turning a refused status or signature into
 * ManifestUnusable.
 */
#include "patch/ManifestFetch.h"

#include "patch/ChunkRouteError.h"
#include "platform/DetachedSignature.h"
#include "platform/Http.h"

namespace corvane {

ChunkManifest fetchChunkManifest(Http& http, const std::string& address, const std::string& name,
                                 const ListTrust& trust, std::chrono::sys_seconds now) {
    std::string text;
    // Only the two errors caught below are translated; a broken transfer passes through, so the
    // caller can tell it from an unusable manifest.
    try {
        text = getSignedText(http, address, name, trust, now);
    } catch (const HttpStatusError& status) {
        throw ManifestUnusable(std::string("no chunk manifest: ") + status.what());
    } catch (const SignatureRefused& refused) {
        throw ManifestUnusable(std::string("chunk manifest refused: ") + refused.what());
    }
    return parseChunkManifest(text);
}

}  // namespace corvane
