# Project-wide compile settings, applied to every target of our own.
function(brindle_setup_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  if(BRINDLE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # Every QString <-> QByteArray step is an explicit conversion, so Latin-1 on
  # the wire and UTF-8 in files are never mixed up by an implicit cast.
  target_compile_definitions(${target} PRIVATE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER QT_NO_KEYWORDS)
  if(BRINDLE_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  endif()
  if(BRINDLE_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# A static library of one source folder: every .cpp/.h below it.
#   brindle_add_library(name folder LIBS <public deps> PRIVATE_LIBS <deps>
#     PRIVATE_HEADERS <file names> EXCLUDE <regexes>)
# Each library has include roots of its own, made in the build tree: its
# public headers (all but PRIVATE_HEADERS) under include/<folder>/<folder>/,
# seen by the library and by whoever links it; every header of the folder
# under private/<folder>/<folder>, seen by the library alone. A library thus
# reaches the headers of what it links PUBLIC (and what those link PUBLIC),
# and nothing else: "toc/..." does not exist for a front end. The library's
# sources are compiled from that private root too (a link per file), so that
# an include relative to a source ("../toc/...") finds only the library's own
# folder there, never a sibling: the boundary cannot be walked around.
# BRINDLE_SOURCE_ROOT names the folder they are compiled from.
function(brindle_add_library name folder)
  cmake_parse_arguments(ARG "" "" "LIBS;PRIVATE_LIBS;PRIVATE_HEADERS;EXCLUDE" ${ARGN})
  set(_folder ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${_folder}/*.cpp ${_folder}/*.h)
  foreach(_ex IN LISTS ARG_EXCLUDE)
    list(FILTER _files EXCLUDE REGEX "${_ex}")
  endforeach()

  set(_public ${CMAKE_BINARY_DIR}/include/${folder})
  set(_private ${CMAKE_BINARY_DIR}/private/${folder})
  file(REMOVE_RECURSE ${_public} ${_private})
  file(MAKE_DIRECTORY ${_public}/${folder} ${_private}/${folder})
  set(_src "")
  foreach(_file IN LISTS _files)
    file(RELATIVE_PATH _relative ${_folder} ${_file})
    get_filename_component(_name ${_file} NAME)
    get_filename_component(_dir ${_private}/${folder}/${_relative} DIRECTORY)
    file(MAKE_DIRECTORY ${_dir})
    file(CREATE_LINK ${_file} ${_private}/${folder}/${_relative} SYMBOLIC)
    list(APPEND _src ${_private}/${folder}/${_relative})
    if(_name MATCHES "\\.h$" AND NOT _name IN_LIST ARG_PRIVATE_HEADERS)
      file(CREATE_LINK ${_file} ${_public}/${folder}/${_name} SYMBOLIC)
    endif()
  endforeach()

  # A folder of headers alone is an interface library.
  set(_sources ${_src})
  list(FILTER _sources INCLUDE REGEX "\\.cpp$")
  if(_sources)
    add_library(${name} STATIC ${_src})
    set(_use PUBLIC)
  else()
    add_library(${name} INTERFACE ${_src})
    set(_use INTERFACE)
  endif()
  set_target_properties(${name} PROPERTIES BRINDLE_SOURCE_ROOT ${_private}/${folder})
  if(_use STREQUAL "INTERFACE")
    target_include_directories(${name} INTERFACE ${_public})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  target_include_directories(${name} PUBLIC ${_public} PRIVATE ${_private})

  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  brindle_setup_target(${name})
  if(BRINDLE_SANITIZE)
    target_link_options(${name} INTERFACE -fsanitize=address,undefined)
  endif()
endfunction()

# One QtTest executable registered with CTest.
#   brindle_add_test(tst_flap SOURCES tst_flap.cpp LIBS brindle_transport)
# Widget tests run on the offscreen platform, without a session bus; the
# tests that need a real display or a bus are scripts that start their own.
function(brindle_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test brindle_testheaders ${ARG_LIBS})
  brindle_setup_target(${name})
  add_test(NAME ${name} COMMAND ${name})
  # No test reaches the session bus of the desktop it runs in (its keyring
  # above all): those that need a bus start one of their own.
  set(_env "QT_QPA_PLATFORM=offscreen"
    "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/brindle-no-session-bus" ${ARG_ENV})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${_env}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
