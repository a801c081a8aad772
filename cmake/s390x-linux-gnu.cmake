# Building for IBM Z Linux (Debian's s390x), big-endian like the Atari ST's
# own files, with Debian's cross compiler, and running the tests under
# qemu-s390x:
#   scripts/cross-sysroot s390x build-s390x/sysroot
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
