# An installed tree works wherever it is moved, without environment variables:
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DOCTAVE=<ON|OFF> -P install_test.cmake
# installs the build into WORK_DIR/first, moves the tree to WORK_DIR/moved, and runs the
# moved program as a user would.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/first
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()
file(RENAME ${WORK_DIR}/first ${WORK_DIR}/moved)
set(tree ${WORK_DIR}/moved)
set(blockhost ${tree}/bin/blockhost)

# Runs the moved program without the variables that would point it elsewhere.
function(run_blockhost out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=BLOCKHOST_MODULES --unset=BLOCKHOST_BUSES ${blockhost} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors WORKING_DIRECTORY ${WORK_DIR})
  set(${out} "${output}" PARENT_SCOPE)
  set(${out}_status "${status}" PARENT_SCOPE)
  set(${out}_errors "${errors}" PARENT_SCOPE)
endfunction()
function(expect_in text what)
  string(FIND "${text}" "${what}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected \"${what}\" in:\n${text}")
  endif()
endfunction()

foreach(file bin/blockhost lib/sfb-blockset/libsfb_platform_host.so lib/sfb-blockset/modules/sfb_pi_aw_f16.so
             share/sfb-blockset/buses/state_buses.json)
  if(NOT EXISTS ${tree}/${file})
    message(FATAL_ERROR "the installed tree lacks ${file}")
  endif()
endforeach()
if(OCTAVE)
  foreach(file share/sfb-blockset/octave/sfb_sin_flta.mex share/sfb-blockset/octave/message.m)
    if(NOT EXISTS ${tree}/${file})
      message(FATAL_ERROR "the installed tree lacks ${file}")
    endif()
  endforeach()
endif()

run_blockhost(version --version)
expect_in("${version}" "module folder: ${tree}/lib/sfb-blockset/modules (beside the program)")
expect_in("${version}" "bus definitions: ${tree}/share/sfb-blockset/buses/state_buses.json")

run_blockhost(listed list)
if(NOT listed_status EQUAL 0 OR NOT listed_errors STREQUAL "")
  message(FATAL_ERROR "list failed (${listed_status}): ${listed_errors}")
endif()
expect_in("${listed}" "sfb_pi_aw_f16")

# A state block needs the bus definitions: its state is logged by leaf.
file(WRITE ${WORK_DIR}/error.csv "error,stopIntegFlag\n0.25,0\n")
run_blockhost(ran run sfb_pi_aw_f16 --real -p initValue=0 -p propGain=1 -p integGain=0.5 -p upperLimit=0.5
              -p lowerLimit=-0.5 --in error.csv --log-state)
if(NOT ran_status EQUAL 0)
  message(FATAL_ERROR "run failed (${ran_status}): ${ran_errors}")
endif()
expect_in("${ran}" "out1,out2,propGain,integGain,integState,prevError,upperLimit,lowerLimit,limitFlag\n0.3125,0,1,0.5,0.0625,0.25,0.5,-0.5,0\n")

# The front ends of the moved tree find its modules and bus definitions by themselves.
if(PYTHON)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=BLOCKHOST_MODULES --unset=BLOCKHOST_BUSES
                          PYTHONPATH=${tree}/lib/sfb-blockset/python ${PYTHON} -c
                          "import sfblocks; print(sfblocks.open('sfb_pi_aw_f16', 0, 16384, 1024, 32767, -32768).step(1200, False))"
                  OUTPUT_VARIABLE python_out ERROR_VARIABLE python_errors RESULT_VARIABLE python_status)
  if(NOT python_status EQUAL 0)
    message(FATAL_ERROR "the installed Python package failed (${python_status}): ${python_errors}")
  endif()
  expect_in("${python_out}" "(618, False)")
endif()
if(OCTAVE_CLI)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=BLOCKHOST_MODULES --unset=BLOCKHOST_BUSES
                          ${OCTAVE_CLI} --norc --quiet --no-window-system --eval
                          "addpath('${tree}/share/sfb-blockset/octave-blocks'); b = sfb_open('sfb_pi_aw_f16', 0, 16384, 1024, 32767, -32768); printf('%d\\n', sfb_step(b, 1200, false));"
                  OUTPUT_VARIABLE octave_out ERROR_VARIABLE octave_errors)
  expect_in("${octave_out}" "618")
endif()

# Without its module folder the program says how to point it at one.
file(RENAME ${tree}/lib/sfb-blockset/modules ${tree}/lib/sfb-blockset/elsewhere)
run_blockhost(lost run sfb_conv_flts)
if(NOT lost_status EQUAL 2)
  message(FATAL_ERROR "expected exit 2 without a module folder, got ${lost_status}: ${lost_errors}")
endif()
expect_in("${lost_errors}" "give --modules DIR or set BLOCKHOST_MODULES")
run_blockhost(found --modules ${tree}/lib/sfb-blockset/elsewhere describe sfb_conv_flts)
expect_in("${found}" "Converts a Q1.15 fraction to single precision")
file(REMOVE_RECURSE ${WORK_DIR})
