# The libraries of the Windows x64 build: Debian's MinGW zlib, the static
# builds scripts/setup-windows makes in MOLVARIN_WINDOWS_DEPS, and the
# header-only libraries linked there. Each under the name the Linux build
# gives it, so the module lists stay the same.
set(deps ${MOLVARIN_WINDOWS_DEPS})
if(NOT EXISTS ${deps}/.stamp)
  message(FATAL_ERROR "no Windows libraries in ${deps}: run scripts/setup-windows")
endif()
find_package(Threads REQUIRED)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(CURL CONFIG REQUIRED PATHS ${deps} NO_DEFAULT_PATH)
find_package(c-ares CONFIG REQUIRED PATHS ${deps} NO_DEFAULT_PATH)
find_package(re2 CONFIG REQUIRED PATHS ${deps} NO_DEFAULT_PATH)
find_package(zstd CONFIG REQUIRED PATHS ${deps} NO_DEFAULT_PATH)

function(molvarin_imported name lib)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${deps}/lib/${lib}
    INTERFACE_INCLUDE_DIRECTORIES ${deps}/include INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()
# libcrypto gets its random bytes from BCrypt.
molvarin_imported(OpenSSL::Crypto libcrypto.a ws2_32 crypt32 bcrypt advapi32 user32)
add_library(OpenSSL::SSL INTERFACE IMPORTED GLOBAL)
molvarin_imported(BZip2::BZip2 libbz2.a)
add_library(PkgConfig::ZSTD ALIAS zstd::libzstd_static)
add_library(PkgConfig::CARES ALIAS c-ares::cares)
add_library(PkgConfig::RE2 ALIAS re2::re2)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${deps}/include)
# Java runtimes for Windows come as zip: no libarchive.
add_library(LibArchive::LibArchive INTERFACE IMPORTED GLOBAL)

# Every program links its C and C++ runtimes statically, so it ships no DLL
# of MinGW's; UTF-16 Windows calls, Windows 10 and later.
add_link_options(-static)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00)
