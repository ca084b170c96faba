# A second build of every module for GNU Octave, whose MEX loader is an independent host for
# the modules' command-line initialization call.
#
#   SFB_BUILD_OCTAVE   ON by default when mkoctfile, Octave's MEX headers and libraries are
#                      found. In the sanitizer build the modules are instrumented too: Octave
#                      itself is not, so their tests run octave-cli with the sanitizer runtimes
#                      preloaded (SFB_OCTAVE_SANITIZER_PRELOAD). Off in the fuzz build.
#
# Each module gets a twin target <name>_octave, written as ${CMAKE_BINARY_DIR}/octave/<name>.mex
# (Octave looks only for that extension), built from the same module, framework and host-glue
# sources, plus the small adapter for the MEX names Octave lacks. The M-files the modules call by
# name are staged into the same folder, so addpath of that one folder is all a user needs.
include(CMakeDependentOption)

set(SFB_OCTAVE_DIR ${CMAKE_BINARY_DIR}/octave)
set(_sfb_octave_source_dir ${CMAKE_CURRENT_LIST_DIR})

# Octave's own tool names its folders, as mkoctfile would use them.
find_program(SFB_MKOCTFILE NAMES mkoctfile DOC "Octave's mkoctfile, used to locate its MEX headers and libraries")
find_program(SFB_OCTAVE_CLI NAMES octave-cli DOC "octave-cli, used to run the Octave tests")
set(SFB_OCTAVE_FOUND OFF)
if(SFB_MKOCTFILE)
  foreach(var OCTINCLUDEDIR OCTLIBDIR)
    execute_process(COMMAND ${SFB_MKOCTFILE} -p ${var} OUTPUT_VARIABLE _sfb_value
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _sfb_result ERROR_QUIET)
    if(_sfb_result EQUAL 0)
      set(_sfb_octave_${var} "${_sfb_value}")
    endif()
  endforeach()
  find_path(SFB_OCTAVE_INCLUDE_DIR NAMES mexproto.h HINTS "${_sfb_octave_OCTINCLUDEDIR}" NO_DEFAULT_PATH)
  find_library(SFB_OCTAVE_OCTINTERP_LIBRARY NAMES octinterp HINTS "${_sfb_octave_OCTLIBDIR}" NO_DEFAULT_PATH)
  find_library(SFB_OCTAVE_OCTAVE_LIBRARY NAMES octave HINTS "${_sfb_octave_OCTLIBDIR}" NO_DEFAULT_PATH)
  if(SFB_OCTAVE_INCLUDE_DIR AND SFB_OCTAVE_OCTINTERP_LIBRARY AND SFB_OCTAVE_OCTAVE_LIBRARY)
    set(SFB_OCTAVE_FOUND ON)
  endif()
endif()

cmake_dependent_option(SFB_BUILD_OCTAVE "Build every module a second time as a GNU Octave MEX file" ON
                       "SFB_OCTAVE_FOUND;NOT SFB_FUZZ" OFF)

if(SFB_FUZZ)
  message(STATUS "Octave modules: skipped in the fuzz build")
elseif(NOT SFB_OCTAVE_FOUND)
  message(STATUS "Octave modules: skipped (mkoctfile, Octave's MEX headers or libraries not found)")
elseif(NOT SFB_BUILD_OCTAVE)
  message(STATUS "Octave modules: off (SFB_BUILD_OCTAVE=OFF)")
else()
  message(STATUS "Octave modules: ${SFB_OCTAVE_DIR} (headers ${SFB_OCTAVE_INCLUDE_DIR})")
endif()

if(SFB_BUILD_OCTAVE)
  # Octave's MEX library, linked as mkoctfile links it (-loctinterp -loctave from OCTLIBDIR).
  # Its headers are system headers: the project's warning flags are not Octave's to meet.
  add_library(sfb_octave_mex INTERFACE)
  target_include_directories(sfb_octave_mex SYSTEM INTERFACE ${SFB_OCTAVE_INCLUDE_DIR})
  target_link_libraries(sfb_octave_mex INTERFACE ${SFB_OCTAVE_OCTINTERP_LIBRARY} ${SFB_OCTAVE_OCTAVE_LIBRARY})

  # The adapter, compiled once and linked into every Octave module with hidden visibility.
  add_library(sfb_octave_compat OBJECT ${_sfb_octave_source_dir}/mex_compat.cpp)
  target_link_libraries(sfb_octave_compat PUBLIC sfb_platform_api sfb_octave_mex)
  sfb_warnings(sfb_octave_compat)

  # The support M-files, next to the modules.
  file(GLOB _sfb_octave_mfiles CONFIGURE_DEPENDS ${_sfb_octave_source_dir}/m/*.m)
  foreach(mfile IN LISTS _sfb_octave_mfiles)
    get_filename_component(_sfb_mname ${mfile} NAME)
    configure_file(${mfile} ${SFB_OCTAVE_DIR}/${_sfb_mname} COPYONLY)
  endforeach()

  add_custom_target(sfb_octave_modules)

  # The runtimes an uninstrumented octave-cli preloads to load instrumented MEX files (for the
  # tests, in another directory scope).
  set(SFB_OCTAVE_SANITIZER_PRELOAD "" CACHE INTERNAL "")
  if(SFB_SANITIZE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so OUTPUT_VARIABLE _sfb_asan_runtime
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so OUTPUT_VARIABLE _sfb_ubsan_runtime
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(SFB_OCTAVE_SANITIZER_PRELOAD "${_sfb_asan_runtime}:${_sfb_ubsan_runtime}" CACHE INTERNAL "")
  endif()
endif()

# Links a loadable module for Octave: it exports its two entry points and nothing else (hidden
# visibility, and a version script for what the linker itself would add), every MEX name is
# resolved now against Octave's libraries (a name Octave lacks fails the link), and the module's
# own references are bound inside it, as mkoctfile does (-Bsymbolic).
function(sfb_octave_link target)
  set(exports ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/exports.map)
  target_link_libraries(${target} PRIVATE sfb_octave_compat sfb_octave_mex)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic -Wl,--no-undefined
                      -Wl,--version-script=${exports})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
endfunction()

# The Octave twin of module NAME, built from SOURCE: ${SFB_OCTAVE_DIR}/NAME.mex.
function(sfb_add_octave_module name source)
  set(target ${name}_octave)
  add_library(${target} MODULE ${source})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} PREFIX "" SUFFIX ".mex"
                                             LIBRARY_OUTPUT_DIRECTORY ${SFB_OCTAVE_DIR})
  target_link_libraries(${target} PRIVATE sfb_host_glue)
  sfb_octave_link(${target})
  sfb_warnings(${target})
  # Its help text (`help NAME`): Octave reads it from NAME.m beside NAME.mex and calls the MEX file.
  set(SFB_MODULE ${name})
  configure_file(${_sfb_octave_source_dir}/help/module_help.m.in ${SFB_OCTAVE_DIR}/${name}.m @ONLY)
  add_dependencies(sfb_octave_modules ${target})
  set_property(GLOBAL APPEND PROPERTY SFB_OCTAVE_MODULES ${name})
endfunction()
