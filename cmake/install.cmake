# cmake --install: the shared libraries, their public headers under
# include/kinetra/{data_objects,data_access,animation,interchange} and include/kinetra/kinetra/version.h, the tool, a CMake package
# (find_package(Kinetra CONFIG)) and a pkg-config file. Packagers can split
# them by component: `libraries` (the shared libraries), `development`
# (headers, link names, CMake package, pkg-config file), `tool` (kinetra-bvh
# and its man page) and `python` (the module); each carries the licence.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(kinetraLibraries Kinetra_DataObjects Kinetra_DataAccess Kinetra_Animation)
set(kinetraLibraryFolders data_objects data_access animation)
if(TARGET Kinetra_Interchange)
    list(APPEND kinetraLibraries Kinetra_Interchange)
    list(APPEND kinetraLibraryFolders interchange)
endif()
install(TARGETS ${kinetraLibraries} EXPORT KinetraTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libraries
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# Each library's include folder whole: its public headers, and nothing else.
foreach(library IN LISTS kinetraLibraryFolders)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${library}/include/${library}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kinetra COMPONENT development)
endforeach()
install(FILES ${KINETRA_GENERATED_INCLUDE_DIR}/kinetra/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kinetra/kinetra
    COMPONENT development)
if(TARGET kinetra-bvh)
    install(TARGETS kinetra-bvh RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
endif()

set(configDir ${CMAKE_INSTALL_LIBDIR}/cmake/Kinetra)
install(EXPORT KinetraTargets NAMESPACE Kinetra:: DESTINATION ${configDir} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KinetraConfig.cmake.in
    ${PROJECT_BINARY_DIR}/KinetraConfig.cmake INSTALL_DESTINATION ${configDir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KinetraConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KinetraConfig.cmake ${PROJECT_BINARY_DIR}/KinetraConfigVersion.cmake
    DESTINATION ${configDir} COMPONENT development)

# The pkg-config file finds the prefix from where it lies, so that an
# installed tree works wherever it is moved.
set(pkgconfigDir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH KINETRA_PC_PREFIX /${pkgconfigDir} /)
string(REGEX REPLACE "/$" "" KINETRA_PC_PREFIX "${KINETRA_PC_PREFIX}")
set(KINETRA_PC_LIBS "-lKinetra_Animation -lKinetra_DataAccess -lKinetra_DataObjects")
if(TARGET Kinetra_Interchange)
    set(KINETRA_PC_LIBS "-lKinetra_Interchange ${KINETRA_PC_LIBS}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/kinetra.pc.in ${PROJECT_BINARY_DIR}/kinetra.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kinetra.pc DESTINATION ${pkgconfigDir} COMPONENT development)

foreach(component IN ITEMS libraries development tool python)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT ${component})
endforeach()
