# Builds the fixture in the POSIX build folder BUILD_DIR: the build must fail,
# and name each Linux-only call and flag the fixture uses, with the way out.
execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target pellamy_posix_refused_fixture
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
if(result EQUAL 0)
    message(FATAL_ERROR "The fixture compiled: the Linux-only calls were not refused")
endif()
set(refused SOCK_CLOEXEC SOCK_NONBLOCK MSG_NOSIGNAL accept4 pipe2 prlimit epoll_create1
    signalfd eventfd EFD_CLOEXEC timerfd_create pidfd_open memfd_create)
foreach(name IN LISTS refused)
    if(NOT output MATCHES "'${name}' is Linux's; macOS has none \\([^)]+\\): guard with #if PELLAMY_LINUX_CALLS")
        message(FATAL_ERROR "No refusal of ${name} in:\n${output}")
    endif()
endforeach()
string(REGEX MATCHALL "fixture.cpp:[0-9]+:[0-9]+: error" errors "${output}")
list(LENGTH errors count)
message(STATUS "${count} uses refused")
