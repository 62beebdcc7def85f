# Every dependency comes from Debian's packages (scripts/install-deps installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Protobuf REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(qm_asio INTERFACE)
target_include_directories(qm_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
# asio picks aligned_alloc or operator new for its handler memory by whether the standard
# library's configuration was read before its own, so two sources that include in different
# orders free with the other's function. One choice for every source.
target_compile_definitions(qm_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
  ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(qm_asio INTERFACE Threads::Threads)

find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp REQUIRED)
add_library(qm_cli11 INTERFACE)
target_include_directories(qm_cli11 SYSTEM INTERFACE ${CLI11_INCLUDE_DIR})

# Debian builds cpp-httplib as a shared library with OpenSSL, zlib and brotli support; its
# header must be compiled with the same switches (they change the layout of its classes).
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(qm_httplib INTERFACE)
target_link_libraries(qm_httplib INTERFACE PkgConfig::HTTPLIB Threads::Threads)
