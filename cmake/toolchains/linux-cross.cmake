# What every cross build for a Debian Linux target shares; the toolchain
# file of each target sets zelok_target_triplet, zelok_target_processor and
# zelok_target_qemu first. The compilers are Debian's cross compilers, the
# target's libraries (GNU MPFR, GMP) come from its multiarch directories,
# and every program built for the target (tests, test discovery) runs under
# qemu-user, called explicitly.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${zelok_target_processor})
set(CMAKE_C_COMPILER ${zelok_target_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${zelok_target_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${zelok_target_triplet})

# Only the target's libraries: its multiarch directory, never the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${zelok_target_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/include/x86_64-linux-gnu)

# The emulator runs a program with the target's loader, C library and C++
# library from the multiarch directories (/lib/ld-linux-*.so, /lib/<triplet>),
# as a Debian system of that architecture has them. The cross compilers' own
# copies in /usr/<triplet> are for linking only: under -L /usr/<triplet> the
# loader comes from there while the libraries it finds come from multiarch,
# and a forked child of that mixture never gets as far as its exec.
set(CMAKE_CROSSCOMPILING_EMULATOR ${zelok_target_qemu} -L /)
# The Debian package names the target's architecture.
