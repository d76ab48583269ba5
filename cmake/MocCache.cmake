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
    if(automoc)
      set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
    endif()
  endforeach()
endfunction()
