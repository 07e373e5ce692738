# armhf: 32-bit ARM Linux with hardware floating point (Raspberry Pi OS
# 32-bit, Debian armhf).
set(zelok_target_triplet arm-linux-gnueabihf)
set(zelok_target_processor armv7l)
set(zelok_target_qemu qemu-arm)
set(zelok_target_debian_architecture armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
