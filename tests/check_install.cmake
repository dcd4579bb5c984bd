# Installs the build tree into a scratch prefix, moves the prefix elsewhere
# (an installed tree must not depend on where it was installed) and uses it
# as a user would:
#   MODE=find_package  builds the consumer project with find_package and runs it
#   MODE=pkg-config    builds the consumer with the flags pkg-config gives
#   MODE=components    installs each component alone and checks what it holds
#   MODE=python        imports the installed Python module
# Usage: cmake -DMODE=... -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=...
#   [-DPKG_CONFIG=... -DCXX=... -DLIBDIR=... -DPYTHON=... -DPYTHON_DIR=...] -P check_install.cmake
file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)
function(expectConsumerOutput)
    if(NOT lastOutput MATCHES "nodes 22 stride 54 frames 6\nroot height [0-9.]+\ncolumns 54 version [0-9]+\\.[0-9]+\\.[0-9]+\nfailure kind 0 open-failure\ntext failure lexing-error line 2 column 6 offset 16 of memory\nwrite failure invalid-indent")
        message(FATAL_ERROR "unexpected consumer output: ${lastOutput}")
    endif()
endfunction()
set(sample ${SOURCE_DIR}/examples/walk_sample.bvh)

if(MODE STREQUAL "components")
    foreach(component IN ITEMS libraries development tool)
        run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/${component} --component ${component})
        file(GLOB_RECURSE installed RELATIVE ${WORK_DIR}/${component} ${WORK_DIR}/${component}/*)
        set(${component}Files "${installed}")
        if(NOT installed MATCHES "share/doc/Kinetra/LICENSE")
            message(FATAL_ERROR "${component} lacks the licence: ${installed}")
        endif()
    endforeach()
    # Each file pattern that a component must hold ("+") or must not ("-").
    foreach(check IN ITEMS "libraries+/libKinetra_DataAccess\\.so\\.[0-9.]+$" "libraries-^include/"
            "libraries-\\.so$" "libraries-bin/kinetra-bvh" "development+/bvh_reader\\.h$"
            "development+/kinetra\\.pc$" "development+/KinetraConfig\\.cmake$"
            "development+/libKinetra_DataAccess\\.so$" "development-\\.so\\.[0-9]" "tool+^bin/kinetra-bvh$"
            "tool+/man1/kinetra-bvh\\.1$" "tool-^include/" "tool-^lib/")
        string(REGEX MATCH "^([a-z]+)([+-])(.*)$" ignored "${check}")
        set(component ${CMAKE_MATCH_1})
        set(wanted ${CMAKE_MATCH_2})
        set(pattern "${CMAKE_MATCH_3}")
        set(matching ${${component}Files})
        list(FILTER matching INCLUDE REGEX "${pattern}")
        if(wanted STREQUAL "+" AND NOT matching)
            message(FATAL_ERROR "${component} lacks ${pattern}: ${${component}Files}")
        elseif(wanted STREQUAL "-" AND matching)
            message(FATAL_ERROR "${component} holds ${matching}")
        endif()
    endforeach()
    file(REMOVE_RECURSE ${WORK_DIR})
    return()
endif()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/staging)
file(RENAME ${WORK_DIR}/staging ${WORK_DIR}/prefix)
set(prefix ${WORK_DIR}/prefix)

if(MODE STREQUAL "find_package")
    run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install_consumer -B ${WORK_DIR}/build
        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
    run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
    run(${WORK_DIR}/build/consumer ${sample})
    expectConsumerOutput()
elseif(MODE STREQUAL "python")
    set(ENV{PYTHONPATH} ${prefix}/${PYTHON_DIR})
    file(WRITE ${WORK_DIR}/read.py "import kinetra\nprint(kinetra.read('${sample}').motion.shape)\n")
    run(${PYTHON} ${WORK_DIR}/read.py)
    if(NOT lastOutput STREQUAL "(6, 54)\n")
        message(FATAL_ERROR "unexpected module output: ${lastOutput}")
    endif()
elseif(MODE STREQUAL "pkg-config")
    set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
    run(${PKG_CONFIG} --cflags --libs kinetra)
    separate_arguments(flags UNIX_COMMAND "${lastOutput}")
    run(${PKG_CONFIG} --variable=libdir kinetra)
    string(STRIP "${lastOutput}" libdir)
    run(${CXX} -std=c++17 ${SOURCE_DIR}/tests/install_consumer/main.cpp ${flags} -Wl,-rpath,${libdir}
        -o ${WORK_DIR}/consumer)
    run(${WORK_DIR}/consumer ${sample})
    expectConsumerOutput()
else()
    message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()

# The tool finds the libraries relative to itself.
run(${prefix}/bin/kinetra-bvh info ${sample})
file(REMOVE_RECURSE ${WORK_DIR})
