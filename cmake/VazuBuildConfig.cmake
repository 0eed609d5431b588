# The values a build of the launcher is configured with, in one place. They
# reach the code through the generated header "platform/BuildConfig.h".
#
#   cmake -S . -B build -DVAZU_UPDATE_PUBLIC_KEY=<base64 Ed25519 public key>

set(VAZU_APP_ID "com.zendarlowe.Vazu")
set(VAZU_SHORT_VERSION "${PROJECT_VERSION}")
set(VAZU_BUILD_NUMBER "1" CACHE STRING
    "The build number: shown with the version, and what an update feed's item versions are compared with")
set(VAZU_REPOSITORY_URL "https://github.com/zendarlowe/vazu" CACHE STRING "The project's source repository")
set(VAZU_FEED_URL_GITHUB
    "${VAZU_REPOSITORY_URL}/releases/download/vazu-appcast/appcast-vazu.xml"
    CACHE STRING "Update feed published with the project's releases")
set(VAZU_FEED_URL_MIRROR
    "https://downloads.zendarlowe.com/downloads/zendarlowe/appcast-vazu.xml"
    CACHE STRING "The same update feed on the maker's download mirror")
set(VAZU_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Base64 Ed25519 public key that signs update downloads (empty: nothing is downloaded)")

configure_file(${PROJECT_SOURCE_DIR}/cmake/BuildConfig.h.in
               ${PROJECT_BINARY_DIR}/generated/platform/BuildConfig.h @ONLY)
