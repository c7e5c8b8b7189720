# Cross-build for 64-bit Windows with clang and lld, on the mingw-w64 headers and libraries and GCC's
# libstdc++ (posix threads) that the mingw-w64 lane already uses: the same program through a second compiler.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES clang-14 clang REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang++-14 clang++ REQUIRED)
set(CMAKE_C_COMPILER_TARGET ${_triple})
set(CMAKE_CXX_COMPILER_TARGET ${_triple})
find_program(CMAKE_RC_COMPILER NAMES ${_triple}-windres windres REQUIRED)

# clang 14 does not recognise Debian's GCC folder (lib/gcc/x86_64-w64-mingw32/12-posix: not a version
# number), so it is asked of GCC and named here: its C++ headers, and its libraries (libstdc++, libgcc).
find_program(_tarnell_mingw_gxx NAMES ${_triple}-g++-posix ${_triple}-g++ REQUIRED)
execute_process(COMMAND ${_tarnell_mingw_gxx} -print-libgcc-file-name OUTPUT_VARIABLE _tarnell_libgcc
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(_tarnell_gcc_dir ${_tarnell_libgcc} DIRECTORY)
set(_cxx_include ${_tarnell_gcc_dir}/include/c++)
# The sysroot keeps the host's /usr/include off the include path (clang would add it after mingw-w64's).
set(CMAKE_SYSROOT /usr/${_triple})
set(CMAKE_CXX_FLAGS_INIT
    "-stdlib++-isystem ${_cxx_include} -stdlib++-isystem ${_cxx_include}/${_triple} -stdlib++-isystem ${_cxx_include}/backward")
# libstdc++ and libgcc built for posix threads call winpthread, which GCC's driver adds and clang's does not
# (lld finds symbols in archives whatever their order on the line).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${_tarnell_gcc_dir} -lpthread")

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The lane builds and links; a test built here can still be run by hand under Wine, as in the mingw-w64 lane.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
