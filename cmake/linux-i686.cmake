# The portable core built as 32-bit Linux code (gcc -m32, g++-multilib), so that the unit and
# data tests run with the release's pointer size. A 32-bit ELF runs here through qemu-i386
# registered in binfmt_misc (tools/wine32/run32.sh binfmt). GoogleTest is built from Debian's
# source package (/usr/src/googletest), since Debian ships no 32-bit libgtest for amd64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
