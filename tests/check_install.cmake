# Installs the build tree into a scratch prefix, builds the consumer project
# against it with find_package and runs it on the sample file.
# Usage: cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -P check_install.cmake
file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install_consumer -B ${WORK_DIR}/build
    -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer ${SOURCE_DIR}/examples/walk_sample.bvh)
if(NOT lastOutput MATCHES "nodes 22 stride 54 frames 6\nroot height [0-9.]+\ncolumns 54 version [0-9]+\\.[0-9]+\\.[0-9]+\nfailure kind 0")
    message(FATAL_ERROR "unexpected consumer output: ${lastOutput}")
endif()
run(${WORK_DIR}/prefix/bin/kinetra-bvh info ${SOURCE_DIR}/examples/walk_sample.bvh)
file(REMOVE_RECURSE ${WORK_DIR})
