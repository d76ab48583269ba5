# Compiler cache and linker, set once for every target.
#
# The cache is keyed without the checkout's folder: paths under the source tree are rewritten
# relative to it and the working folder is left out of the hash, so a clean clone in another
# folder (CI's) is served by what a build of the same presets on this machine filled. Build
# definitions that name folders therefore hold paths relative to the executables' folder (see
# orv_path_definitions), never absolute ones.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(ORV_CCACHE_ENV
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    # Precompiled headers are only reused when their timestamps and defines may be ignored.
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    # A precompiled header is some 200 MB, and every compile that uses it hashes it to find its
    # cache entry (about 3 s a hit on a loaded machine). Remembering file hashes by inode and
    # time hashes it once per build instead.
    CCACHE_INODECACHE=1
    # clang's precompiled headers name their folder; the cache hashes the folder-free checksum
    # beside each one instead (orv_pch_outside_cache, below).
    CCACHE_PCH_EXTSUM=1
    # A miss compiles once: the entry is keyed by the compiler's own list of headers (-MD, which
    # Ninja asks for anyway) instead of a second, preprocessing run. That run cost more than the
    # compile itself for most sources: a clean build with an empty cache took half as long again.
    CCACHE_DEPEND=1)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${ORV_CCACHE_ENV} ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# Precompiled headers under clang: clang writes the folder it ran in into the header, and the cache
# would hash the header, so a clean clone in another folder would miss on every object that uses
# one. A target that carries a precompiled header for others (and compiles nothing else) is
# therefore built outside the cache, through cmake/pch-sum.py.in, which writes a checksum of the
# header's inputs without the folder beside it; the cache hashes that checksum in its place
# (CCACHE_PCH_EXTSUM). GCC's headers name no folder and stay in the cache.
# Its users name the header with the driver's plain -include, which finds the header's .pch beside
# it: the cache makes that path relative to the checkout, where CMake's -Xclang form would keep it
# absolute and put the folder into every key.
#   orv_pch_outside_cache(<target>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
endif()
function(orv_pch_outside_cache target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  set(sum ${CMAKE_BINARY_DIR}/pch-sum)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/pch-sum.py.in ${sum} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER ${sum})
  # A changed script makes the header (and its checksum) again.
  get_target_property(dir ${target} BINARY_DIR)
  set_source_files_properties(${dir}/CMakeFiles/${target}.dir/cmake_pch.hxx.cxx
    TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${sum})
endfunction()

# mold links the many test executables (and the fuzz targets, built by clang) several times faster
# than the default linker.
find_program(ORV_MOLD mold)
if(ORV_MOLD AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  add_link_options(-fuse-ld=mold)
endif()

# orv_path_definitions(<target> NAME <path> [NAME <path> …])
# Defines NAME as <path> relative to the executables' folder; the test and benchmark code
# resolves it at run time (tests/support/BuildPath.h).
function(orv_path_definitions target)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name path)
    file(RELATIVE_PATH rel ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${path})
    if(rel STREQUAL "")
      set(rel ".")
    endif()
    target_compile_definitions(${target} PRIVATE ${name}="${rel}")
  endwhile()
endfunction()
