# What the toolchain files for other processors share (the processor is
# CMAKE_SYSTEM_PROCESSOR, as Debian's triplet and qemu name it): Debian's
# cross compilers (g++-TRIPLET), which keep the target's C and C++ libraries
# in /usr/TRIPLET; the target's other libraries in TRANSLATOR_CROSS_ROOT,
# which scripts/cross-sysroot fills (by default sysroot/ in the build tree);
# and qemu-user to run what is built, the tests and the build steps alike.
set(CMAKE_SYSTEM_NAME Linux)
set(triplet ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})

if(NOT TRANSLATOR_CROSS_ROOT)
  set(TRANSLATOR_CROSS_ROOT ${CMAKE_BINARY_DIR}/sysroot)
endif()
set(TRANSLATOR_CROSS_ROOT ${TRANSLATOR_CROSS_ROOT} CACHE PATH
  "The target's libraries, unpacked from Debian's packages by scripts/cross-sysroot")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TRANSLATOR_CROSS_ROOT)

# Libraries, headers and packages of the target only; programs of the host.
set(CMAKE_FIND_ROOT_PATH ${TRANSLATOR_CROSS_ROOT} /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The compilers look in its multiarch include folder as Debian's native
# compilers look in theirs (SDL's configuration header is there).
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${TRANSLATOR_CROSS_ROOT}/usr/include/${triplet})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${TRANSLATOR_CROSS_ROOT}/usr/include/${triplet})
# The linker looks there for what those libraries need in turn (libspng
# needs zlib).
set(link_folders
  "-Wl,-rpath-link,${TRANSLATOR_CROSS_ROOT}/lib/${triplet}:${TRANSLATOR_CROSS_ROOT}/usr/lib/${triplet}")
set(CMAKE_EXE_LINKER_FLAGS_INIT ${link_folders})
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${link_folders})
set(CMAKE_MODULE_LINKER_FLAGS_INIT ${link_folders})
# pkg-config reads the target's .pc files alone, and puts the folder in
# front of the paths it gives.
set(ENV{PKG_CONFIG_LIBDIR}
  "${TRANSLATOR_CROSS_ROOT}/usr/lib/${triplet}/pkgconfig:${TRANSLATOR_CROSS_ROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${TRANSLATOR_CROSS_ROOT})
unset(ENV{PKG_CONFIG_PATH})

# qemu, by its full path (the tests start it with execve), finds the
# target's loader and C library under /usr/TRIPLET (-L), the unpacked
# libraries through LD_LIBRARY_PATH and the target's locales through
# LOCPATH. These and QEMU_LD_PREFIX are put in the emulated program's
# environment (-E) for the programs it starts in turn: where binfmt_misc
# starts those through qemu, that qemu reads QEMU_LD_PREFIX.
find_program(TRANSLATOR_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
if(NOT TRANSLATOR_QEMU)
  set(TRANSLATOR_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${TRANSLATOR_QEMU} -L /usr/${triplet}
  -E LD_LIBRARY_PATH=${TRANSLATOR_CROSS_ROOT}/lib/${triplet}:${TRANSLATOR_CROSS_ROOT}/usr/lib/${triplet},LOCPATH=${TRANSLATOR_CROSS_ROOT}/usr/lib/locale,QEMU_LD_PREFIX=/usr/${triplet})
