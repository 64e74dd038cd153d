# The image libraries of the converter for the Windows build: libde265, libheif and
# libjpeg-turbo from Debian's source packages (with Debian's patches), cross-built static once
# per build tree at configure time. A stamp per library keeps later configures from rebuilding.
#
# Gives the imported targets kellora::heif (with libde265 behind it), kellora::turbojpeg and
# kellora::jpeg (libjpeg's own interface, which the static TurboJPEG library holds too).

set(KELLORA_THIRD_PARTY_DIR ${CMAKE_BINARY_DIR}/third_party)

execute_process(
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/fetch_debian_source.sh ${KELLORA_THIRD_PARTY_DIR} libde265 libheif libjpeg-turbo
  RESULT_VARIABLE fetched)
if(NOT fetched EQUAL 0)
  message(FATAL_ERROR "The Debian source packages of the image libraries could not be fetched")
endif()

# kellora_build_source_package(NAME PACKAGE TARGET cmake-options...): configures one unpacked
# source package with this build's toolchain into build/NAME and builds only the library target
# that is linked; sets <NAME>_SOURCE and <NAME>_BUILD in the caller.
function(kellora_build_source_package name package target)
  file(GLOB source LIST_DIRECTORIES true ${KELLORA_THIRD_PARTY_DIR}/src/${package}-*)
  list(FILTER source INCLUDE REGEX "/${package}-[0-9][^/]*$")
  set(build ${KELLORA_THIRD_PARTY_DIR}/build/${name})
  set(${name}_SOURCE ${source} PARENT_SCOPE)
  set(${name}_BUILD ${build} PARENT_SCOPE)
  set(stamp ${build}.built)
  if(EXISTS ${stamp})
    return()
  endif()
  file(MAKE_DIRECTORY ${build})
  message(STATUS "Building ${name} for Windows from ${source}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${source} -B ${build} -G Ninja
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
      -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_INSTALL_PREFIX=${build}/never-installed
      -DBUILD_SHARED_LIBS=OFF
      -DBUILD_TESTING=OFF
      ${ARGN}
    OUTPUT_FILE ${build}.log ERROR_FILE ${build}.log
    RESULT_VARIABLE configured)
  if(configured EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target ${target}
      OUTPUT_FILE ${build}.log ERROR_FILE ${build}.log RESULT_VARIABLE built)
  endif()
  if(NOT configured EQUAL 0 OR NOT built EQUAL 0)
    message(FATAL_ERROR "Building ${name} for Windows failed; see ${build}.log")
  endif()
  file(TOUCH ${stamp})
endfunction()

kellora_build_source_package(libjpeg-turbo libjpeg-turbo turbojpeg-static -DENABLE_SHARED=OFF -DENABLE_STATIC=ON
  -DWITH_TURBOJPEG=ON -DCMAKE_ASM_NASM_COMPILER=nasm)
kellora_build_source_package(libde265 libde265 de265 -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF)
# libheif's own search for libde265 is answered with the tree just built; it wants the public
# headers, the generated version header among them, in one folder.
set(libde265_INCLUDE ${KELLORA_THIRD_PARTY_DIR}/include)
file(COPY ${libde265_SOURCE}/libde265/de265.h ${libde265_BUILD}/libde265/de265-version.h
  DESTINATION ${libde265_INCLUDE}/libde265)
set(KELLORA_HEIF_OPTIONS -DWITH_EXAMPLES=OFF -DWITH_LIBDE265=ON -DWITH_LIBDE265_PLUGIN=OFF
  -DWITH_DAV1D=OFF -DWITH_AOM_ENCODER=OFF -DWITH_AOM_DECODER=OFF -DWITH_SvtEnc=OFF
  -DWITH_RAV1E=OFF -DWITH_GDK_PIXBUF=OFF -DENABLE_PLUGIN_LOADING=OFF -DWITH_X265_PLUGIN=OFF
  -DCMAKE_DISABLE_FIND_PACKAGE_Doxygen=ON
  -DLIBDE265_INCLUDE_DIR=${libde265_INCLUDE}
  -DLIBDE265_LIBRARY=${libde265_BUILD}/libde265/libde265.a
  -DCMAKE_C_FLAGS=-DLIBDE265_STATIC_BUILD -DCMAKE_CXX_FLAGS=-DLIBDE265_STATIC_BUILD)

kellora_build_source_package(libheif libheif heif ${KELLORA_HEIF_OPTIONS} -DWITH_X265=OFF)

# A static libheif does not carry its own dependencies: libde265 and the threads of the C++
# runtime must follow it on every link line.
add_library(kellora::de265 STATIC IMPORTED)
set_target_properties(kellora::de265 PROPERTIES
  IMPORTED_LOCATION ${libde265_BUILD}/libde265/libde265.a
  INTERFACE_COMPILE_DEFINITIONS LIBDE265_STATIC_BUILD)
add_library(kellora::heif STATIC IMPORTED)
set_target_properties(kellora::heif PROPERTIES
  IMPORTED_LOCATION ${libheif_BUILD}/libheif/libheif.a
  INTERFACE_INCLUDE_DIRECTORIES "${libheif_SOURCE};${libheif_BUILD}"
  INTERFACE_COMPILE_DEFINITIONS LIBHEIF_STATIC_BUILD
  INTERFACE_LINK_LIBRARIES "kellora::de265;Threads::Threads")
# The tests make their simulated iPhone's HEIC photos as on Linux, so their own libheif encodes too,
# with the x265 of the Windows build cache; Kellora's converter never links it.
if(KELLORA_QT)
  find_library(KELLORA_X265_LIBRARY NAMES libx265.a x265 REQUIRED)
  get_filename_component(x265_prefix ${KELLORA_X265_LIBRARY}/../.. ABSOLUTE)
  kellora_build_source_package(libheif-encoding libheif heif ${KELLORA_HEIF_OPTIONS} -DWITH_X265=ON
    -DX265_INCLUDE_DIR=${x265_prefix}/include -DX265_LIBRARY=${KELLORA_X265_LIBRARY})
  add_library(kellora::heif_encoding STATIC IMPORTED)
  set_target_properties(kellora::heif_encoding PROPERTIES
    IMPORTED_LOCATION ${libheif-encoding_BUILD}/libheif/libheif.a
    INTERFACE_INCLUDE_DIRECTORIES "${libheif-encoding_SOURCE};${libheif-encoding_BUILD}"
    INTERFACE_COMPILE_DEFINITIONS LIBHEIF_STATIC_BUILD
    INTERFACE_LINK_LIBRARIES "kellora::de265;${KELLORA_X265_LIBRARY};Threads::Threads")
endif()
add_library(kellora::turbojpeg STATIC IMPORTED)
set_target_properties(kellora::turbojpeg PROPERTIES
  IMPORTED_LOCATION ${libjpeg-turbo_BUILD}/libturbojpeg.a
  INTERFACE_INCLUDE_DIRECTORIES ${libjpeg-turbo_SOURCE})
# jpeglib.h wants the jconfig.h that the build generated.
add_library(kellora::jpeg INTERFACE IMPORTED)
set_target_properties(kellora::jpeg PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${libjpeg-turbo_SOURCE};${libjpeg-turbo_BUILD}"
  INTERFACE_LINK_LIBRARIES kellora::turbojpeg)
