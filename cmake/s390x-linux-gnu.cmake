# Cross-builds vork for big-endian 64-bit IBM Z Linux (Debian:
# g++-s390x-linux-gnu).
set(vork_cross_processor s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
