# Builds the consumer project that takes Kinetra in with add_subdirectory
# and runs it on the sample file.
# Usage: cmake -DSOURCE_DIR=... -DWORK_DIR=... -P check_subproject.cmake
file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/subproject_consumer -B ${WORK_DIR} -DKINETRA_SOURCE_DIR=${SOURCE_DIR}
    -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR})
run(${WORK_DIR}/consumer ${SOURCE_DIR}/examples/walk_sample.bvh)
if(NOT lastOutput MATCHES "^nodes 22 stride 54 frames 6\n")
    message(FATAL_ERROR "unexpected consumer output: ${lastOutput}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
