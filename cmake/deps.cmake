# Libraries every part of the program links. Each is a Debian -dev package installed by
# scripts/install-deps.sh.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
# Its UTF-8 validator (vectorised, chosen for the machine at run time) checks every note file.
find_package(simdjson REQUIRED)

pkg_check_modules(QDEPS REQUIRED IMPORTED_TARGET
  libsodium libbrotlienc libbrotlidec openssl)
# The platform libraries that only some commands need (the HTTP client, the sound server, the
# keyring, the X11 display, GLib's main loop and D-Bus for the desktop portal, the unpacking of
# the speech resources) are loaded when first used (src/platform/late_library.h): the program is
# built with their headers but not linked against them, so a start does not load them and the
# tens of libraries they need in turn.
pkg_check_modules(QLATE REQUIRED libcurl libpulse libsecret-1 x11 glib-2.0 gio-2.0 libarchive)

add_library(quillary_deps INTERFACE)
target_link_libraries(quillary_deps INTERFACE
  nlohmann_json::nlohmann_json ICU::uc ICU::i18n ICU::data simdjson::simdjson PkgConfig::QDEPS Threads::Threads
  ${CMAKE_DL_LIBS})
target_include_directories(quillary_deps SYSTEM INTERFACE ${QLATE_INCLUDE_DIRS})
target_compile_options(quillary_deps INTERFACE ${QLATE_CFLAGS_OTHER})

# For the tests' own D-Bus services (a fake desktop portal).
pkg_check_modules(QGIO REQUIRED IMPORTED_TARGET gio-2.0)

# For the tests' own HTTP client (a fake service's caller), which is not the program's.
pkg_check_modules(QCURL REQUIRED IMPORTED_TARGET libcurl)
