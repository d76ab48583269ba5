# One place for the strictness every target shares.
add_library(orvane_strict INTERFACE)
# Records are built by name with designated initialisers that leave the other fields at their
# defaults: that is the point, not a missing initialiser.
target_compile_options(orvane_strict INTERFACE -Wall -Wextra -pedantic -Wno-missing-field-initializers)
if(ORVANE_WERROR)
  target_compile_options(orvane_strict INTERFACE -Werror)
endif()
target_compile_definitions(orvane_strict INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER)

# Sanitizers for the asan preset, which also builds the fuzz targets (fuzz/).
option(ORVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # UBSan's function-type check stays off: clang 14 puts its prologue data in the split halves
    # of a coroutine, in another section than the one it refers to, and cannot assemble that.
    add_compile_options(-fno-sanitize=function)
  endif()
  add_link_options(-fsanitize=address,undefined)
endif()
