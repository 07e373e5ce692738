# arm64: 64-bit ARM Linux (Raspberry Pi OS 64-bit, Debian arm64).
set(zelok_target_triplet aarch64-linux-gnu)
set(zelok_target_processor aarch64)
set(zelok_target_qemu qemu-aarch64)
set(zelok_target_debian_architecture arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
