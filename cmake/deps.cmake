# Libraries every part of the program links. Each is a Debian -dev package installed by
# scripts/install-deps.sh.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)

pkg_check_modules(QDEPS REQUIRED IMPORTED_TARGET
  libcurl libsodium libsecret-1 libarchive libbrotlienc libbrotlidec libpulse x11 glib-2.0 gio-2.0 openssl)

add_library(quillary_deps INTERFACE)
target_link_libraries(quillary_deps INTERFACE
  nlohmann_json::nlohmann_json ICU::uc ICU::i18n ICU::data PkgConfig::QDEPS Threads::Threads)
