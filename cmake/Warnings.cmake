# Compiler warnings and sanitizers, applied target by target. The warnings are
# listed in warnings.txt, which the macOS compile check reads too.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/warnings.txt PELLAMY_WARNING_FLAGS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/warnings.txt)

# The POSIX build on Linux refuses the calls and flags macOS lacks, in the
# product and the tests alike, as warnings (so the libraries' headers keep
# them) made errors; clang alone marks macros so.
set(PELLAMY_LINUX_CALLS_REFUSED ${CMAKE_CURRENT_LIST_DIR}/linux_calls_refused.h)
set(PELLAMY_REFUSE_LINUX_CALLS OFF)
if(PELLAMY_POSIX AND NOT APPLE)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "PELLAMY_POSIX on Linux needs clang (-DCMAKE_CXX_COMPILER=clang++-19)")
    endif()
    set(PELLAMY_REFUSE_LINUX_CALLS ON)
endif()

# pellamy_warnings(TARGET [LINUX_ONLY]): LINUX_ONLY for the code macOS never
# builds (the X11 tray, the GNUstep run's stand-in layer), which keeps Linux's
# calls in the POSIX build too.
function(pellamy_warnings target)
    cmake_parse_arguments(PARSE_ARGV 1 code "LINUX_ONLY" "" "")
    target_compile_options(${target} PRIVATE ${PELLAMY_WARNING_FLAGS})
    if(PELLAMY_WERROR OR PELLAMY_REFUSE_LINUX_CALLS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(PELLAMY_REFUSE_LINUX_CALLS AND NOT code_LINUX_ONLY)
        target_compile_options(${target} PRIVATE -include ${PELLAMY_LINUX_CALLS_REFUSED})
    endif()
    get_target_property(type ${target} TYPE)
    if(PELLAMY_TSAN AND type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/sanitizer/tsan_options.cpp)
    endif()
endfunction()

if(PELLAMY_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

if(PELLAMY_TSAN)
    if(PELLAMY_SANITIZE)
        message(FATAL_ERROR "PELLAMY_TSAN and PELLAMY_SANITIZE cannot be combined")
    endif()
    # -Wno-tsan: g++ flags the atomic fences inside Asio's handler calls, which
    # ThreadSanitizer does not model; every handler runs on the server's one thread.
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
    add_link_options(-fsanitize=thread)
endif()
