# A smaller idle tray: Boost JSON, zlib, fmt and toml++ go into the executable,
# so only the pages the tray calls are mapped instead of whole shared
# libraries, and the linker drops every unreferenced section. GNU toolchain
# only; Debian's gcc already links --as-needed.
# Include before the find_package() calls: static Boost JSON and zlib are
# chosen when they are looked up.
include_guard(GLOBAL)

set(pellamy_footprint_default OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_BUILD_TYPE STREQUAL "Release"
   AND NOT PELLAMY_SANITIZE AND NOT PELLAMY_TSAN AND NOT PELLAMY_FUZZ)
    set(pellamy_footprint_default ON)
endif()
option(PELLAMY_FOOTPRINT "Link the small libraries statically and drop unused sections"
       ${pellamy_footprint_default})
# The C++ runtime in the tray pays because no library loaded at start needs
# libstdc++.so: ICU, which does, is loaded only for a non-ASCII host and then
# brings its own. Applied to the tray alone (src/CMakeLists.txt): the test and
# benchmark programs link shared C++ libraries.
if(PELLAMY_LIBCXX)
    set(pellamy_footprint_default OFF)
endif()
option(PELLAMY_STATIC_CXX_RUNTIME "Link libstdc++ and libgcc statically"
       ${pellamy_footprint_default})

# What the folders link for fmt and toml++. Debian ships both as shared
# libraries only, built against libstdc++; their header-only builds stand in
# for the static archives they lack, and for a libc++ build.
add_library(pellamy_fmt INTERFACE)
add_library(pellamy_toml INTERFACE)
if(PELLAMY_FOOTPRINT OR PELLAMY_LIBCXX)
    target_link_libraries(pellamy_fmt INTERFACE fmt::fmt-header-only)
    target_include_directories(pellamy_toml SYSTEM INTERFACE
        $<TARGET_PROPERTY:tomlplusplus::tomlplusplus,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(pellamy_toml INTERFACE TOML_HEADER_ONLY=1)
else()
    target_link_libraries(pellamy_fmt INTERFACE fmt::fmt)
    target_link_libraries(pellamy_toml INTERFACE tomlplusplus::tomlplusplus)
endif()
if(NOT PELLAMY_FOOTPRINT)
    return()
endif()

add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)
set(Boost_USE_STATIC_LIBS ON)
set(ZLIB_USE_STATIC_LIBS ON)
