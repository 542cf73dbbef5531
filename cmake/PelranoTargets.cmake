# Compile policy shared by every target of the project.
add_library(pelrano_compile_options INTERFACE)
target_compile_options(pelrano_compile_options INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 misreads std::string's inlined copies in optimised builds: a moved or concatenated
  # string is reported as written past its own 32 bytes (-Warray-bounds), read past a 16-byte
  # buffer (-Wstringop-overread), copied onto itself (-Wrestrict) or with a length above the
  # largest object (-Wstringop-overflow), on lines as plain as `std::string("a") + name`. Every
  # report of those families in this tree was of that kind (about a hundred, in 40 files), and
  # they drowned any real warning, so they are off there; Debug builds and other compilers keep
  # them.
  target_compile_options(pelrano_compile_options INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict>)
endif()
if(PELRANO_WERROR)
  target_compile_options(pelrano_compile_options INTERFACE -Werror)
endif()
# Qt is held to its strict forms: no implicit conversions between bytes and text, string
# concatenation through QStringBuilder, and nothing Qt has deprecated up to 6.4 (Debian 12's Qt).
target_compile_definitions(pelrano_compile_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY QT_USE_QSTRINGBUILDER
  QT_DISABLE_DEPRECATED_BEFORE=0x060400 QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_KEYWORDS)
if(PELRANO_SANITIZE)
  # A target with the property PELRANO_UNCHECKED (the benchmarks, which CI builds and never runs)
  # is compiled without the checks, which nothing would run through; it links with the sanitizers'
  # runtime and the checked libraries like every other program.
  set(pelrano_checked "$<NOT:$<BOOL:$<TARGET_PROPERTY:PELRANO_UNCHECKED>>>")
  target_compile_options(pelrano_compile_options INTERFACE -fno-omit-frame-pointer
    "$<${pelrano_checked}:-fsanitize=address$<COMMA>undefined>" "$<${pelrano_checked}:-fno-sanitize-recover=undefined>")
  target_link_options(pelrano_compile_options INTERFACE -fsanitize=address,undefined)
  if(PELRANO_UBSAN_TRAP)
    # A failed undefined-behaviour check traps where it failed instead of calling the runtime with
    # a description of the check: every check stays, and a sixth less processor time goes into
    # the build. AddressSanitizer reports the trap with its stack (sanitizer_options.cpp);
    # configure without this option to read the runtime's own words.
    target_compile_options(pelrano_compile_options INTERFACE "$<${pelrano_checked}:-fsanitize-undefined-trap-on-error>")
  endif()
  # Every executable starts with the sanitizer options of sanitizer_options.cpp.
  target_sources(pelrano_compile_options INTERFACE
    "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_CURRENT_LIST_DIR}/sanitizer_options.cpp>")
  # The sanitizer's crypt interceptor looks up the real function once, at start: a libcrypt
  # that only arrives later with a PAM module leaves it calling address 0. Loading libcrypt
  # with the program avoids that.
  target_link_options(pelrano_compile_options INTERFACE "LINKER:--push-state,--no-as-needed,-lcrypt,--pop-state")
  # The sanitized programs are only ever run by the tests, hundreds of times: linked at a fixed
  # address they start without relocating their large data (about 40 % of a start's time).
  target_link_options(pelrano_compile_options INTERFACE $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

if(PELRANO_TSAN)
  if(PELRANO_SANITIZE)
    message(FATAL_ERROR "PELRANO_TSAN and PELRANO_SANITIZE exclude each other: ThreadSanitizer runs alone")
  endif()
  # ThreadSanitizer over every target. Its reports (a race, a lock misused) make a program end
  # with 66 once its cases ran, which fails the test; the suppressions for the uninstrumented Qt
  # libraries are tests/tsan-suppressions.txt, named by TSAN_OPTIONS (CMakePresets.json,
  # scripts/test).
  target_compile_options(pelrano_compile_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(pelrano_compile_options INTERFACE -fsanitize=thread)
endif()

# The project's folders from the bottom layer up. A library links only to folders of a lower
# rank; startup and settings share one rank and do not link each other.
set(PELRANO_LAYERS core platform framework "startup settings" net server printing mail app
    CACHE INTERNAL "Project folders from the bottom layer up")

# pelrano_layer_rank(<folder> <out-var>): the folder's rank, or -1 for a name that is no folder.
function(pelrano_layer_rank folder out)
  set(rank 0)
  foreach(layer IN LISTS PELRANO_LAYERS)
    string(REPLACE " " ";" members "${layer}")
    if(folder IN_LIST members)
      set(${out} ${rank} PARENT_SCOPE)
      return()
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

# Precompiled headers: the standard library for every target, Qt on top for those that use it.
# Each set is compiled once, by a small target of its own, and reused by every target with the
# same flags.
set(pelrano_pch_std <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstring>
    <functional> <map> <memory> <mutex> <optional> <string> <string_view> <utility> <vector>)
set(pelrano_pch_qt ${pelrano_pch_std} <QtCore/QObject> <QtCore/QString> <QtGui/QImage>
    <QtGui/QPainter> <QtWidgets/QWidget>)

# pelrano_use_pch(<target> [QT] [TESTS])
# Reuses the precompiled headers that fit the target: Qt or not, test or not, compiled with the
# sanitizers' checks or without (PELRANO_UNCHECKED).
function(pelrano_use_pch target)
  cmake_parse_arguments(ARG "QT;TESTS" "" "" ${ARGN})
  # The fuzzing build gives pelrano_core flags of its own, which a shared header cannot match.
  if(NOT PELRANO_PCH OR PELRANO_FUZZ)
    return()
  endif()
  set(kind std)
  if(ARG_QT)
    set(kind qt)
  endif()
  if(ARG_TESTS)
    string(APPEND kind _tests)
  endif()
  get_target_property(unchecked ${target} PELRANO_UNCHECKED)
  if(unchecked AND PELRANO_SANITIZE)
    string(APPEND kind _unchecked)
  endif()
  set(pch_target pelrano_pch_${kind})
  if(NOT TARGET ${pch_target})
    set(dir "${CMAKE_BINARY_DIR}/pch")
    file(MAKE_DIRECTORY "${dir}")
    file(WRITE "${dir}/${kind}.cpp" "// Compiles the shared precompiled headers.\n")
    add_library(${pch_target} OBJECT "${dir}/${kind}.cpp")
    if(unchecked AND PELRANO_SANITIZE)
      set_target_properties(${pch_target} PROPERTIES PELRANO_UNCHECKED ON)
    endif()
    set(libraries pelrano_compile_options)
    set(headers ${pelrano_pch_std})
    if(ARG_QT)
      list(APPEND libraries Qt6::Core Qt6::Gui Qt6::Widgets)
      set(headers ${pelrano_pch_qt})
    endif()
    if(ARG_TESTS)
      list(APPEND libraries GTest::gtest GTest::gmock)
      list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    endif()
    # Position independence follows what CMake gives executables and static libraries alike.
    target_link_libraries(${pch_target} PRIVATE ${libraries})
    target_precompile_headers(${pch_target} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${pch_target})
endfunction()

# pelrano_compiles_with_qt(<out-var> <targets...>): whether Qt reaches the compile flags of a
# target linking these (directly or through the PUBLIC links of project libraries).
function(pelrano_compiles_with_qt out)
  set(result FALSE)
  foreach(item IN LISTS ARGN)
    if(item MATCHES "^Qt6::")
      set(result TRUE)
    elseif(item MATCHES "^pelrano_" AND TARGET ${item})
      get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
      if(links)
        list(FILTER links EXCLUDE REGEX "LINK_ONLY")
        pelrano_compiles_with_qt(nested ${links})
        if(nested)
          set(result TRUE)
        endif()
      endif()
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# pelrano_use_pch_for_directory()
# Gives every C++ target made so far in the calling directory the shared precompiled headers that
# fit it: Qt when Qt reaches its compile flags, GoogleTest when it links GoogleTest. For programs
# of one or two sources (benchmarks, end-to-end tests and their peers) reading those headers is
# most of the compile.
function(pelrano_use_pch_for_directory)
  get_directory_property(targets BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(type STREQUAL "UTILITY" OR NOT sources)
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT links)
      set(links "")
    endif()
    set(kind "")
    pelrano_compiles_with_qt(uses_qt ${links})
    if(uses_qt)
      list(APPEND kind QT)
    endif()
    if(links MATCHES "GTest::")
      list(APPEND kind TESTS)
    endif()
    pelrano_use_pch(${target} ${kind})
  endforeach()
endfunction()

# pelrano_add_library(<name> [DEPS <targets...>])
# Makes the static library of one source folder from every .cpp in it and its subfolders
# (main.cpp excluded); the subfolders are source groups of the one library, not layers.
# A project library (pelrano_<folder>) in DEPS must be a lower layer; one whose folder has no
# code yet is left out, an unknown name or a higher layer stops the configuration. Each
# dependency is linked PRIVATE unless one of the folder's headers includes it, in which case it
# is PUBLIC so that users of the library can compile those headers.
function(pelrano_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  string(REGEX REPLACE "^pelrano_" "" own_folder "${name}")
  pelrano_layer_rank("${own_folder}" own_rank)
  if(own_rank LESS 0)
    message(FATAL_ERROR "${name}: no project folder of that name (known: ${PELRANO_LAYERS})")
  endif()

  file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  set(header_includes "")
  foreach(header IN LISTS headers)
    file(STRINGS "${header}" lines REGEX "^[ \t]*#[ \t]*include")
    list(APPEND header_includes ${lines})
  endforeach()

  set(public_deps "")
  set(private_deps "")
  foreach(dep IN LISTS ARG_DEPS)
    set(include_pattern "")
    if(dep MATCHES "^pelrano_(.*)$")
      set(folder "${CMAKE_MATCH_1}")
      pelrano_layer_rank("${folder}" rank)
      if(rank LESS 0)
        message(FATAL_ERROR "${name}: unknown project dependency ${dep}")
      endif()
      if(NOT rank LESS own_rank)
        message(FATAL_ERROR "${name}: ${dep} is not a lower layer (order: ${PELRANO_LAYERS})")
      endif()
      if(NOT TARGET ${dep})
        file(GLOB_RECURSE folder_sources "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
        if(folder_sources AND NOT PELRANO_CORE_ONLY)
          message(FATAL_ERROR "${name}: ${dep} has code but no library; is ${folder}/CMakeLists.txt missing?")
        endif()
        continue()  # the folder's library is made when its first code arrives
      endif()
      set(include_pattern "\"${folder}/")
    elseif(dep MATCHES "^Qt6::")
      set(include_pattern "<Q")
    elseif(dep MATCHES "^OpenSSL::")
      set(include_pattern "<openssl/")
    elseif(dep MATCHES "^ICU::")
      set(include_pattern "<unicode/")
    elseif(dep MATCHES "^TIFF::")
      set(include_pattern "<tiff")
    endif()
    set(visible FALSE)
    if(include_pattern)
      foreach(line IN LISTS header_includes)
        string(FIND "${line}" "${include_pattern}" at)
        if(at GREATER_EQUAL 0)
          set(visible TRUE)
          break()
        endif()
      endforeach()
    endif()
    if(visible)
      list(APPEND public_deps ${dep})
    else()
      list(APPEND private_deps ${dep})
    endif()
  endforeach()

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    return()  # the folder's library is made when its first code arrives
  endif()
  add_library(${name} STATIC ${sources})
  source_group(TREE "${CMAKE_CURRENT_SOURCE_DIR}" FILES ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(${name} PUBLIC pelrano_compile_options ${public_deps} PRIVATE ${private_deps})
  set(qt "")
  pelrano_compiles_with_qt(uses_qt ${ARG_DEPS})
  if(uses_qt)
    set(qt QT)
  endif()
  pelrano_use_pch(${name} ${qt})
endfunction()
