/*
 * Gathers the build's CORVANE_ macros into one BuildSettings value and places the version note in
 * the program.
 */
#include "support/BuildSettings.h"

#include "BuildConfig.h"
#include "support/LauncherVersionNote.h"
#include "support/MirrorList.h"

// The note measures and copies its text as a character array, so CORVANE_VERSION has to be a
// string literal; a pointer would not do.
CORVANE_LAUNCHER_VERSION_NOTE(CORVANE_VERSION)

namespace corvane {

BuildSettings BuildSettings::compiled() {
    // Only the accepted bases of the mirror list are taken; words it rejects are dropped without a
    // report.
    return BuildSettings{.distUrl = CORVANE_DIST_URL,
                         .distMirrors = parseMirrorList(CORVANE_DIST_MIRRORS).bases,
                         .newsUrl = CORVANE_NEWS_URL,
                         .customUrl = CORVANE_CUSTOM_URL,
                         .userAgent = CORVANE_USER_AGENT,
                         .currentVersion = CORVANE_VERSION,
                         .exeName = CORVANE_EXE_NAME,
                         .publisherKey = CORVANE_PUBLISHER_KEY,
                         .maxLauncherBytes = CORVANE_MAX_LAUNCHER_BYTES,
                         .wine = CORVANE_WINE,
                         .caFile = CORVANE_CA_FILE,
                         .maxListBytes = CORVANE_MAX_LIST_BYTES,
                         .minFreeDiskBytes = CORVANE_MIN_FREE_DISK_BYTES};
}

}  // namespace corvane
