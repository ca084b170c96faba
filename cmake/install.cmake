# `cmake --install BUILD --prefix DIR` gives a tree that works wherever it is moved:
#   DIR/bin/blockhost                          finds everything below relative to itself
#   DIR/lib/sfb-blockset/libsfb_platform_host.so
#   DIR/lib/sfb-blockset/modules/<module>.so
#   DIR/share/sfb-blockset/buses/state_buses.json
#   DIR/share/sfb-blockset/octave/<module>.mex, its help <module>.m and the M-files (when Octave is built)
install(TARGETS blockhost RUNTIME DESTINATION bin)
install(TARGETS sfb_platform_host LIBRARY DESTINATION ${SFB_INSTALL_LIB_DIR})
get_property(_sfb_modules GLOBAL PROPERTY SFB_MODULES)
install(TARGETS ${_sfb_modules} LIBRARY DESTINATION ${SFB_INSTALL_MODULE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/buses/state_buses.json DESTINATION ${SFB_INSTALL_DATA_DIR}/buses)
get_property(_sfb_octave_modules GLOBAL PROPERTY SFB_OCTAVE_MODULES)
if(_sfb_octave_modules)
  foreach(name IN LISTS _sfb_octave_modules)
    install(TARGETS ${name}_octave LIBRARY DESTINATION ${SFB_INSTALL_DATA_DIR}/octave)
    install(FILES ${CMAKE_BINARY_DIR}/octave/${name}.m DESTINATION ${SFB_INSTALL_DATA_DIR}/octave)
  endforeach()
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/octave/m/ DESTINATION ${SFB_INSTALL_DATA_DIR}/octave
          FILES_MATCHING PATTERN "*.m")
endif()
