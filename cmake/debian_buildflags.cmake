# Debian's hardening flags, as dpkg-buildflags gives them with every
# hardening feature on (stack protector, fortified functions, read-only
# relocations with immediate binding, position-independent executable),
# and those that the compiler offers beyond them (below). None of them
# touches the floating-point arithmetic. Where dpkg-buildflags
# is missing the build goes on without Debian's; the package check requires them.
option(ZELOK_DEBIAN_BUILDFLAGS "Build with the hardening flags of dpkg-buildflags" OFF)
if(ZELOK_DEBIAN_BUILDFLAGS)
  find_program(ZELOK_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT ZELOK_DPKG_BUILDFLAGS)
    message(STATUS "dpkg-buildflags not found (package dpkg-dev): built without Debian's hardening flags")
  else()
    # A cross build takes the flags of its target's architecture (the
    # toolchain file names it), not those of the building machine.
    set(zelok_host_arch)
    if(CMAKE_CROSSCOMPILING AND zelok_target_debian_architecture)
      set(zelok_host_arch DEB_HOST_ARCH=${zelok_target_debian_architecture})
    endif()
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      # Run in the source directory: the flags map its path away from the
      # debugging data.
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${zelok_host_arch}
                ${ZELOK_DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        OUTPUT_VARIABLE zelok_${kind}
        OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    string(APPEND CMAKE_CXX_FLAGS " ${zelok_CPPFLAGS} ${zelok_CXXFLAGS}")
    string(APPEND CMAKE_EXE_LINKER_FLAGS " ${zelok_LDFLAGS}")
    message(STATUS "Debian build flags: ${zelok_CPPFLAGS} ${zelok_CXXFLAGS} ${zelok_LDFLAGS}")
  endif()
  # The hardening that the compilers offer beyond Debian 12's
  # dpkg-buildflags, dpkg-dev or not: stack clash protection (a probe of
  # every page that a large frame takes) on every target, and control-flow
  # protection where the processor has it: CET's indirect-branch tracking
  # and shadow stack on x86-64, pointer authentication and branch target
  # identification on arm64. No floating-point operation changes.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT WIN32)
    set(zelok_hardening -fstack-clash-protection)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
      list(APPEND zelok_hardening -fcf-protection)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
      list(APPEND zelok_hardening -mbranch-protection=standard)
    endif()
    list(JOIN zelok_hardening " " zelok_hardening)
    string(APPEND CMAKE_CXX_FLAGS " ${zelok_hardening}")
    message(STATUS "Compiler hardening: ${zelok_hardening}")
  endif()
endif()
