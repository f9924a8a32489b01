# What the Windows build takes from the build machine: nlohmann/json, a header-only library that
# is the same for every target (only its folder is put on the include path, never /usr/include),
# and GoogleTest, built from Debian's source package by the cross compiler.
set(VELMOR_HOST_JSON_DIR /usr/include/nlohmann)
if(NOT EXISTS ${VELMOR_HOST_JSON_DIR}/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
endif()
set(VELMOR_JSON_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${VELMOR_JSON_INCLUDE})
file(CREATE_LINK ${VELMOR_HOST_JSON_DIR} ${VELMOR_JSON_INCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${VELMOR_JSON_INCLUDE}
  INTERFACE_INCLUDE_DIRECTORIES ${VELMOR_JSON_INCLUDE})

if(VELMOR_BUILD_TESTS)
  set(VELMOR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian googletest)")
  if(NOT EXISTS ${VELMOR_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${VELMOR_GOOGLETEST_SOURCE}: install googletest")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VELMOR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
