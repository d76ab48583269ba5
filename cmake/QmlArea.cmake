# One interface area = one static library with its own QML module, built from every C++ and QML
# file in the area's folder (sub-folders included), so features can be added file by file.
#   orv_qml_area(<target> URI <uri> [LIBS <targets…>] [SINGLETONS <qml files…>] [EXCLUDE <sources…>])
# orv_qml_compile(<target>): how every QML module of ours is compiled, called right after
# qt_add_qml_module.
# - Byte code only: the C++ that qmlcachegen can make of typed bindings took a fifth of the whole
#   build (each such file is a large translation unit), and the byte code still ships in the
#   binary, so nothing is compiled from source at start-up.
# - The generated unit of each QML file is mostly a byte array, but as a source of its own it
#   paid a second of Qt's templates; batches of them are compiled as one source each. A batch
#   includes its units by paths relative to itself, so no folder enters the compile and the
#   compiler cache serves any checkout.
# - The companions Qt adds to a static module (its plugin, the plugin's initialiser, the cache
#   loader) get the quick precompiled header: without it each parsed Qt's QML headers afresh.
set(ORV_QML_BATCH 16)
function(orv_qml_compile target)
  set_target_properties(${target} PROPERTIES QT_QMLCACHEGEN_ARGUMENTS "--only-bytecode")

  get_target_property(sources ${target} SOURCES)
  set(units "")
  foreach(src IN LISTS sources)
    if(src MATCHES "/\\.rcc/qmlcache/${target}_.*\\.cpp$" AND NOT src MATCHES "_qmlcache_loader\\.cpp$")
      list(APPEND units ${src})
    endif()
  endforeach()
  list(LENGTH units count)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/.rcc/qmlcache)
  set(first 0)
  set(batch 0)
  while(first LESS count)
    list(SUBLIST units ${first} ${ORV_QML_BATCH} members)
    unset(text)
    foreach(unit IN LISTS members)
      file(RELATIVE_PATH name ${folder} ${unit})
      string(APPEND text "#include \"${name}\"\n")
    endforeach()
    set(file ${folder}/${target}_batch${batch}.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT "// Generated: QML units compiled together.\n${text}" @ONLY)
    set_source_files_properties(${members} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${file})
    set_source_files_properties(${file} PROPERTIES SKIP_AUTOGEN ON OBJECT_DEPENDS "${members}")
    math(EXPR first "${first} + ${ORV_QML_BATCH}")
    math(EXPR batch "${batch} + 1")
  endwhile()

  foreach(companion ${target}plugin ${target}plugin_init ${target}_qmlcache)
    if(TARGET ${companion})
      target_link_libraries(${companion} PRIVATE orv_pch_quick_usage)
      orv_use_pch(${companion} quick)
    endif()
  endforeach()
endfunction()

function(orv_qml_area target)
  cmake_parse_arguments(A "" "URI" "LIBS;SINGLETONS;EXCLUDE" ${ARGN})
  find_package(Qt6 6.4 REQUIRED COMPONENTS Gui Qml Quick QuickControls2)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE cxx RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  file(GLOB_RECURSE qml RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*.qml)
  if(A_EXCLUDE)
    list(REMOVE_ITEM cxx ${A_EXCLUDE})
  endif()
  if(NOT cxx AND NOT qml)
    return()
  endif()
  if(NOT QT_QML_OUTPUT_DIRECTORY)
    set(QT_QML_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml)
  endif()
  # Pages load by qrc:/qt/qml/<module path>/<Name>.qml wherever their file sits in the folder.
  foreach(f IN LISTS qml)
    get_filename_component(base ${f} NAME)
    if(NOT base STREQUAL f)
      set_source_files_properties(${f} PROPERTIES QT_RESOURCE_ALIAS ${base})
    endif()
  endforeach()
  foreach(s IN LISTS A_SINGLETONS)
    set_source_files_properties(${s} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
  endforeach()
  # An area over the kit depends on its module, so the tools find the kit's types (the list models
  # view-models hand their pages) where the area's types name them.
  set(depends QtQuick)
  if(widgets IN_LIST A_LIBS)
    list(APPEND depends Orvane.Widgets)
  endif()
  qt_add_library(${target} STATIC)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  qt_add_qml_module(${target}
    URI ${A_URI}
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    DEPENDENCIES ${depends}
    SOURCES ${cxx}
    QML_FILES ${qml})
  orv_qml_compile(${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  # The generated type registration includes each header by its bare name.
  set(header_dirs "")
  foreach(f IN LISTS cxx)
    get_filename_component(d ${f} DIRECTORY)
    if(d)
      list(APPEND header_dirs ${dir}/${d})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES header_dirs)
  if(header_dirs)
    target_include_directories(${target} PRIVATE ${header_dirs})
  endif()
  target_link_libraries(${target}
    PUBLIC Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2 QCoro6::Core QCoro6::Coro
    PRIVATE orvane_strict)
  foreach(lib IN LISTS A_LIBS)
    if(TARGET ${lib})
      target_link_libraries(${target} PUBLIC ${lib})
    endif()
  endforeach()
  orv_use_pch(${target} quick)
  # Whoever links the area gets the module's plugin, which registers its types.
  target_link_libraries(${target} INTERFACE ${target}plugin)
endfunction()
