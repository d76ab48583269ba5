# moc through a cache of our own (cmake/moc-cache.py.in): the compiler cache serves every
# compile of a clean build, and moc was then the largest cost left (seconds a target).
# orv_cache_moc() runs once, after every target exists, and points each one's moc at the wrapper.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(orv_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    orv_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The predefined macros moc reads come through the wrapper too (its --predefs): set here, before
# any target, since each folder keeps the value it had when it was added.
set(CMAKE_CXX_COMPILER_PREDEFINES_COMMAND ${CMAKE_BINARY_DIR}/moc-cache --predefs ${CMAKE_CXX_COMPILER_PREDEFINES_COMMAND})

function(orv_cache_moc)
  if(NOT TARGET Qt6::moc)
    return()
  endif()
  get_target_property(ORV_REAL_MOC Qt6::moc LOCATION)
  # The compiler's folders and /usr/include, but not Qt's or QCoro's, which targets name themselves.
  set(ORV_MOC_SKIPPED_INCLUDES ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES} /usr/include /usr/local/include)
  list(TRANSFORM ORV_MOC_SKIPPED_INCLUDES REPLACE "/+$" "")
  set(wrapper ${CMAKE_BINARY_DIR}/moc-cache)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/moc-cache.py.in ${wrapper} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  orv_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    # The libraries Qt's functions add beside a QML module (its resources, the plugin's
    # initialiser, the cache loader) declare no classes, yet each paid a moc step and the compile
    # of an empty file.
    if(automoc AND target MATCHES "(_resources_[0-9]+|plugin_init|_qmlcache)$")
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
      continue()
    endif()
    if(automoc)
      set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
    endif()
  endforeach()
endfunction()

# rcc writes each file's modification time into the resource data and each file's full path into a
# comment, so a clean clone (another folder, new times on every file) made new sources of every
# resource and the compiler cache missed all of them. The times are fixed instead (rcc's own
# QT_RCC_SOURCE_DATE_OVERRIDE; nothing reads a resource's time) and the comments name the files
# relative to the checkout.
function(orv_rcc_fixed_times)
  if(NOT TARGET Qt6::rcc)
    return()
  endif()
  get_target_property(real Qt6::rcc LOCATION)
  set(wrapper ${CMAKE_BINARY_DIR}/rcc-fixed-times)
  file(CONFIGURE OUTPUT ${wrapper}.in @ONLY CONTENT [=[#!/bin/sh
QT_RCC_SOURCE_DATE_OVERRIDE=1 "@real@" "$@" || exit $?
out=""
prev=""
for a in "$@"; do
  if [ "$prev" = "--output" ] || [ "$prev" = "-o" ]; then out=$a; fi
  prev=$a
done
if [ -n "$out" ] && [ -f "$out" ]; then
  sed -i -e 's|^\( *// \)@CMAKE_BINARY_DIR@/|\1|' -e 's|^\( *// \)@PROJECT_SOURCE_DIR@/|\1|' "$out"
fi
]=])
  file(COPY_FILE ${wrapper}.in ${wrapper} ONLY_IF_DIFFERENT)
  file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  get_target_property(configs Qt6::rcc IMPORTED_CONFIGURATIONS)
  set_target_properties(Qt6::rcc PROPERTIES IMPORTED_LOCATION ${wrapper})
  foreach(config IN LISTS configs)
    set_target_properties(Qt6::rcc PROPERTIES IMPORTED_LOCATION_${config} ${wrapper})
  endforeach()
endfunction()
