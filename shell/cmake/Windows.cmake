# What the Windows build takes from elsewhere, since the cross compiler has no
# packages of its own: Brotli from third_party/, nlohmann's JSON headers from
# the host, and a static runtime so the executable needs no DLL beside it.
add_link_options(-static -static-libgcc -static-libstdc++ $<$<CONFIG:Release,MinSizeRel>:-s>)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# The host's include folder also holds glibc's headers, which must never reach
# the cross compiler: a folder of its own links to the JSON headers alone.
find_path(CORVANE_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_corvane_json_dir "${CMAKE_BINARY_DIR}/json-include")
file(MAKE_DIRECTORY "${_corvane_json_dir}")
file(CREATE_LINK "${CORVANE_JSON_INCLUDE}/nlohmann" "${_corvane_json_dir}/nlohmann" SYMBOLIC)
add_library(corvane_json INTERFACE)
target_include_directories(corvane_json SYSTEM INTERFACE "${_corvane_json_dir}")

set(_brotli "${PROJECT_SOURCE_DIR}/third_party/brotli/c")
file(GLOB _brotli_common CONFIGURE_DEPENDS "${_brotli}/common/*.c")
file(GLOB _brotli_dec CONFIGURE_DEPENDS "${_brotli}/dec/*.c")
file(GLOB _brotli_enc CONFIGURE_DEPENDS "${_brotli}/enc/*.c")
add_library(corvane_brotlidec STATIC ${_brotli_common} ${_brotli_dec})
target_include_directories(corvane_brotlidec SYSTEM PUBLIC "${_brotli}/include")
target_compile_options(corvane_brotlidec PRIVATE -w)
# The encoder serves only the unit tests, which pack their own fixtures.
add_library(corvane_brotlienc STATIC EXCLUDE_FROM_ALL ${_brotli_enc})
target_link_libraries(corvane_brotlienc PUBLIC corvane_brotlidec)
target_compile_options(corvane_brotlienc PRIVATE -w)

set(CORVANE_JSON corvane_json)
set(CORVANE_BROTLIDEC corvane_brotlidec)
set(CORVANE_BROTLIENC corvane_brotlienc)

# The version resource and the manifest, from the same settings as the rest.
string(REPLACE "." "," CORVANE_VERSION_COMMAS "${CORVANE_VERSION}.0")
set(CORVANE_VERSION_DOTS "${CORVANE_VERSION}.0")
set(CORVANE_MANIFEST "${CMAKE_BINARY_DIR}/generated/corvane-board.manifest")
configure_file("${PROJECT_SOURCE_DIR}/src/platform/windows/corvane-board.manifest.in" "${CORVANE_MANIFEST}" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/src/platform/windows/corvane-board.rc.in"
  "${CMAKE_BINARY_DIR}/generated/corvane-board.rc" @ONLY)
