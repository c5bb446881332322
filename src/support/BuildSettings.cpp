#include "support/BuildSettings.h"

#include "BuildConfig.h"

namespace corvane {

BuildSettings BuildSettings::compiled() {
    return BuildSettings{
        CORVANE_DIST_URL, CORVANE_NEWS_URL, CORVANE_CUSTOM_URL,    CORVANE_USER_AGENT,
        CORVANE_VERSION,  CORVANE_EXE_NAME, CORVANE_PUBLISHER_KEY, CORVANE_MAX_LAUNCHER_BYTES,
        CORVANE_WINE,     CORVANE_CA_FILE};
}

}  // namespace corvane
