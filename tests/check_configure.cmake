# Configures the project in scratch folders with some packages hidden and
# checks that the configure step says what it builds and why, and that a
# missing test or benchmark library stops it naming the option to turn the
# part off.
# Usage: cmake -DSOURCE_DIR=... -DWORK_DIR=... -P check_configure.cmake
file(REMOVE_RECURSE ${WORK_DIR})
function(configure name)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/${name} -DCMAKE_BUILD_TYPE=Release
            -DKINETRA_BUILD_PYTHON=OFF ${ARGN}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(result ${result} PARENT_SCOPE)
    set(output "${output}" PARENT_SCOPE)
endfunction()
function(expect text)
    string(FIND "${output}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "configure output lacks '${text}':\n${output}")
    endif()
endfunction()

configure(hidden -DKINETRA_BUILD_BENCHMARKS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "configure failed:\n${output}")
endif()
foreach(line IN ITEMS "libraries: on" "tool: on (kinetra-bvh)" "unit tests: on"
        "tool tests: off (nlohmann-json3-dev not found)" "benchmarks: off (KINETRA_BUILD_BENCHMARKS=OFF)"
        "Python module: off (KINETRA_BUILD_PYTHON=OFF)" "exhaustive tests: off (KINETRA_EXHAUSTIVE_TESTS=OFF)"
        "warnings as errors: OFF")
    expect("--   ${line}")
endforeach()

foreach(case IN ITEMS "GTest;KINETRA_BUILD_TESTS" "benchmark;KINETRA_BUILD_BENCHMARKS")
    list(GET case 0 package)
    list(GET case 1 option)
    configure(no-${package} -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON)
    if(result EQUAL 0)
        message(FATAL_ERROR "configure without ${package} succeeded:\n${output}")
    endif()
    expect("-D${option}=OFF")
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
