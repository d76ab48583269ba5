# Precompiled headers. Qt's, the JSON library's and the coroutine library's headers take seconds
# to parse in every source, far more than most of our own code; they are compiled once per
# flavour and every target of that flavour reuses the result.
#   core:  QtCore, JSON, coroutines, Boost.Describe (libraries and tests without QML)
#   quick: core plus QtGui, QtQml and QtQuick (the interface areas, their generated QML code, tests)
# QtNetwork and QtTest are left out on purpose: their headers change with the modules a target links
# (QT_NETWORK_LIB, QT_GUI_LIB, QT_WIDGETS_LIB), and the compiler refuses a precompiled header built under other macros.
# clang refuses a header built under other macros outright, so a flavour that stops fitting its
# users is noticed at once.
# Each flavour's header is built in a target of its own, outside the compiler cache
# (orv_pch_outside_cache, cmake/BuildCache.cmake).
# clang instantiates the headers' templates once, in the precompiled header
# (-fpch-instantiate-templates, CMake's default); GCC repeats that in every source (some 3 s of
# Qt's meta-type templates even for an empty file), which is why the builds use clang.

set(ORV_PCH_CORE_HEADERS
  <algorithm> <chrono> <functional> <map> <memory> <optional> <string> <utility> <variant> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QHash> <QList> <QMap> <QObject> <QPointer> <QString>
  <QStringList> <QTimer> <QUrl> <QVariant>
  <QCoroTask> <QCoroTimer>
  <nlohmann/json.hpp> <boost/describe.hpp> <boost/mp11.hpp>)
set(ORV_PCH_QUICK_HEADERS
  ${ORV_PCH_CORE_HEADERS}
  <QColor> <QGuiApplication> <QQmlEngine> <QQmlComponent> <QQmlContext> <QQuickItem> <QQuickWindow>
  <QtQml/qqmlprivate.h>)

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick)
find_package(QCoro6 0.8 REQUIRED COMPONENTS Core Coro)
file(WRITE ${CMAKE_BINARY_DIR}/orv_pch_stub.cpp "// Carries a precompiled header; holds no code.\n")
# What each flavour's header is built with.
set(ORV_PCH_CORE_LIBS Qt6::Core QCoro6::Core QCoro6::Coro nlohmann_json::nlohmann_json Boost::headers orvane_strict)
set(ORV_PCH_QUICK_LIBS Qt6::Gui Qt6::Qml Qt6::Quick)
foreach(flavour core quick)
  add_library(orv_pch_${flavour} STATIC ${CMAKE_BINARY_DIR}/orv_pch_stub.cpp)
  set_target_properties(orv_pch_${flavour} PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
  target_link_libraries(orv_pch_${flavour} PRIVATE ${ORV_PCH_CORE_LIBS})
endforeach()
target_link_libraries(orv_pch_quick PRIVATE ${ORV_PCH_QUICK_LIBS})
# The same, for targets that Qt's functions make and that take the quick header.
add_library(orv_pch_quick_usage INTERFACE)
target_link_libraries(orv_pch_quick_usage INTERFACE ${ORV_PCH_CORE_LIBS} ${ORV_PCH_QUICK_LIBS})
orv_pch_outside_cache(orv_pch_core)
orv_pch_outside_cache(orv_pch_quick)
target_precompile_headers(orv_pch_core PRIVATE ${ORV_PCH_CORE_HEADERS})
target_precompile_headers(orv_pch_quick PRIVATE ${ORV_PCH_QUICK_HEADERS})

# orv_use_pch(<target> core|quick)
# The reused header joins the target's sources, and moc would parse it (seconds of Qt's headers
# for nothing) in every target of every build; it declares no classes, so moc skips it.
function(orv_use_pch target flavour)
  target_precompile_headers(${target} REUSE_FROM orv_pch_${flavour})
  set_source_files_properties(${CMAKE_BINARY_DIR}/CMakeFiles/orv_pch_${flavour}.dir/cmake_pch.hxx
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
endfunction()
