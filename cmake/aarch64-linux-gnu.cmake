# Cross-builds vork for 64-bit ARM Linux (Debian: g++-aarch64-linux-gnu).
set(vork_cross_processor aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
