# A build against LLVM's libc++, as macOS's is: clang with -stdlib=libc++, and
# no C++ library built by Debian against libstdc++. fmt and toml++ come from
# their headers (cmake/Footprint.cmake), Boost.JSON from its one source file
# (pellamy_json), GoogleTest from Debian's sources (tests/CMakeLists.txt).
# ICU (loaded through its C functions), zlib and sd-bus are C libraries.
include_guard(GLOBAL)

if(PELLAMY_LIBCXX)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "PELLAMY_LIBCXX needs clang (-DCMAKE_CXX_COMPILER=clang++-19)")
    endif()
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-stdlib=libc++>)
    add_link_options(-stdlib=libc++)
endif()

# What the folders link for Boost.JSON; called once Boost is found.
function(pellamy_json_library)
    add_library(pellamy_json INTERFACE)
    if(NOT PELLAMY_LIBCXX)
        target_link_libraries(pellamy_json INTERFACE Boost::json)
        return()
    endif()
    set(source ${CMAKE_BINARY_DIR}/generated/boost_json.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include <boost/json/src.hpp>\n")
    add_library(pellamy_boost_json STATIC ${source})
    target_link_libraries(pellamy_boost_json PUBLIC Boost::headers)
    target_link_libraries(pellamy_json INTERFACE pellamy_boost_json)
endfunction()
