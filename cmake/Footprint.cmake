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
# The C++ runtime in the executable pays only when no library loaded at start
# needs libstdc++.so itself; libicuuc does, and the tray would carry both.
option(PELLAMY_STATIC_CXX_RUNTIME "Link libstdc++ and libgcc statically" OFF)
if(NOT PELLAMY_FOOTPRINT)
    return()
endif()

add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)
if(PELLAMY_STATIC_CXX_RUNTIME)
    add_link_options(-static-libstdc++ -static-libgcc)
endif()
set(Boost_USE_STATIC_LIBS ON)
set(ZLIB_USE_STATIC_LIBS ON)

# Debian ships fmt and toml++ as shared libraries only; their header-only
# builds stand in for the static archives they lack. Swapped once every
# target exists, in each target's own link list.
function(pellamy_footprint_header_only)
    add_library(pellamy_toml_header_only INTERFACE)
    get_target_property(toml_include tomlplusplus::tomlplusplus INTERFACE_INCLUDE_DIRECTORIES)
    target_include_directories(pellamy_toml_header_only SYSTEM INTERFACE ${toml_include})
    target_compile_definitions(pellamy_toml_header_only INTERFACE TOML_HEADER_ONLY=1)

    set(directories ${PROJECT_SOURCE_DIR})
    while(directories)
        list(POP_FRONT directories directory)
        get_directory_property(targets DIRECTORY ${directory} BUILDSYSTEM_TARGETS)
        get_directory_property(subdirectories DIRECTORY ${directory} SUBDIRECTORIES)
        list(APPEND directories ${subdirectories})
        foreach(target IN LISTS targets)
            foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
                get_target_property(libraries ${target} ${property})
                if(libraries)
                    # Also inside $<LINK_ONLY:...>, how a static library lists its private ones.
                    list(TRANSFORM libraries REPLACE "(^|:)fmt::fmt(>|$)" "\\1fmt::fmt-header-only\\2")
                    list(TRANSFORM libraries REPLACE "(^|:)tomlplusplus::tomlplusplus(>|$)"
                         "\\1pellamy_toml_header_only\\2")
                    set_target_properties(${target} PROPERTIES ${property} "${libraries}")
                endif()
            endforeach()
        endforeach()
    endwhile()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL pellamy_footprint_header_only)
