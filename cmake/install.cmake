# cmake --install: the shared libraries, their public headers under
# include/kinetra/{data_objects,data_access} and include/kinetra/kinetra/version.h, the tool, a CMake package
# (find_package(Kinetra CONFIG)) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS Kinetra_DataObjects Kinetra_DataAccess Kinetra_Animation EXPORT KinetraTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(header IN LISTS KINETRA_DATA_OBJECTS_HEADERS)
    install(FILES ${PROJECT_SOURCE_DIR}/data_objects/${header}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kinetra/data_objects)
endforeach()
foreach(header IN LISTS KINETRA_DATA_ACCESS_HEADERS)
    install(FILES ${PROJECT_SOURCE_DIR}/data_access/${header}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kinetra/data_access)
endforeach()
install(FILES ${KINETRA_GENERATED_INCLUDE_DIR}/kinetra/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kinetra/kinetra)
foreach(header IN LISTS KINETRA_ANIMATION_HEADERS)
    install(FILES ${PROJECT_SOURCE_DIR}/animation/${header}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kinetra/animation)
endforeach()
if(TARGET kinetra-bvh)
    install(TARGETS kinetra-bvh RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(configDir ${CMAKE_INSTALL_LIBDIR}/cmake/Kinetra)
install(EXPORT KinetraTargets NAMESPACE Kinetra:: DESTINATION ${configDir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KinetraConfig.cmake.in
    ${PROJECT_BINARY_DIR}/KinetraConfig.cmake INSTALL_DESTINATION ${configDir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KinetraConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KinetraConfig.cmake ${PROJECT_BINARY_DIR}/KinetraConfigVersion.cmake
    DESTINATION ${configDir})

configure_file(${PROJECT_SOURCE_DIR}/cmake/kinetra.pc.in ${PROJECT_BINARY_DIR}/kinetra.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kinetra.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
