# The part of a Linux cross toolchain that only the processor changes: set
# vork_cross_processor (as in Debian's triplet <processor>-linux-gnu), then
# include this. Compilers and runtimes come from Debian's cross packages;
# what the build and the tests run goes through qemu's user-mode emulation
# (Debian: qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${vork_cross_processor})
set(CMAKE_C_COMPILER ${vork_cross_processor}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${vork_cross_processor}-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${vork_cross_processor}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The target's libraries are named by the environment rather than by -L,
# so that the tests' own runs of the emulator, started from inside it,
# find them too.
set(CMAKE_CROSSCOMPILING_EMULATOR env QEMU_LD_PREFIX=/usr/${vork_cross_processor}-linux-gnu
    qemu-${vork_cross_processor})
