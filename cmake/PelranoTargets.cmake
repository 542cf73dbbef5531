# Compile policy shared by every target of the project.
add_library(pelrano_compile_options INTERFACE)
target_compile_options(pelrano_compile_options INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual)
target_compile_definitions(pelrano_compile_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS)
if(PELRANO_SANITIZE)
  target_compile_options(pelrano_compile_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(pelrano_compile_options INTERFACE -fsanitize=address,undefined)
endif()

# pelrano_add_library(<name> [DEPS <targets...>])
# Makes the static library of one source folder from every .cpp in it (main.cpp excluded).
function(pelrano_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    return()  # the folder's library is made when its first code arrives
  endif()
  set(deps "")
  foreach(dep IN LISTS ARG_DEPS)
    # A project library that has no code yet is skipped rather than linked by name.
    if(TARGET ${dep} OR NOT dep MATCHES "^pelrano_")
      list(APPEND deps ${dep})
    endif()
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(${name} PUBLIC pelrano_compile_options ${deps})
endfunction()
