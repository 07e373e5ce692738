# armhf: one 32-bit ARM program for ARMv6 with VFPv2 (the Raspberry Pi 1,
# Zero and Zero W) and every later 32-bit ARM. No system's libraries serve
# all of them: Debian's armhf ones are ARMv7 code, Raspberry Pi OS's ARMv6.
# So the program carries its own. It is built with Debian's armel cross
# compiler (whose libraries are ARMv5TE code, which every later ARM runs),
# its own code for ARMv6 with VFPv2 (-mfloat-abi=softfp: VFP instructions
# with armel's calling convention), and linked statically against Debian's
# armel C and C++ libraries and its GNU MPFR and GMP, unpacked into a
# private root (cmake/armel_libraries.sh): it needs nothing of the system
# that runs it but the Linux kernel. Its tests run under
# qemu-arm -cpu arm1176, the processor of the Pi 1 and Zero.
set(zelok_target_triplet arm-linux-gnueabi)
set(zelok_target_processor armv6l)
set(zelok_target_qemu qemu-arm -cpu arm1176)
set(zelok_target_debian_architecture armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

set(CMAKE_CXX_FLAGS_INIT "-march=armv6+fp -mfpu=vfp -mfloat-abi=softfp -marm")
set(CMAKE_C_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT}")
# Static is the only way these libraries serve: no -DZELOK_STATIC=OFF.
set(ZELOK_STATIC ON)

# The private root of Debian's armel GNU MPFR and GMP, made at the first
# configure; its static libraries alone are ever taken.
get_filename_component(zelok_armel_root ${CMAKE_CURRENT_LIST_DIR}/../../build/armel-root ABSOLUTE)
if(NOT EXISTS ${zelok_armel_root}/versions)
  execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../armel_libraries.sh ${zelok_armel_root}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${zelok_armel_root})
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# gmp.h lies in the multiarch include directory, which mpfr.h includes.
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${zelok_armel_root}/usr/include/${zelok_target_triplet})
