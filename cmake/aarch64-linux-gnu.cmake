# Building for 64-bit ARM Linux (Debian's arm64: the Raspberry Pi 3 and
# later, and most ARM servers), with Debian's cross compiler, and running
# the tests under qemu-aarch64:
#   scripts/cross-sysroot aarch64 build-aarch64/sysroot
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
