# Third-party libraries, all from Debian packages (scripts/setup.sh installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavutil)
add_library(tessarin::ffmpeg ALIAS PkgConfig::FFMPEG)

pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
add_library(tessarin::tinyxml ALIAS PkgConfig::TINYXML)

pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
add_library(tessarin::qrencode ALIAS PkgConfig::QRENCODE)

find_path(FAAD_INCLUDE_DIR neaacdec.h REQUIRED)
find_library(FAAD_LIBRARY faad REQUIRED)
add_library(tessarin_faad INTERFACE)
target_include_directories(tessarin_faad INTERFACE ${FAAD_INCLUDE_DIR})
target_link_libraries(tessarin_faad INTERFACE ${FAAD_LIBRARY})
add_library(tessarin::faad ALIAS tessarin_faad)

if(TESSARIN_BENCH AND NOT TESSARIN_FUZZ)
  find_package(benchmark REQUIRED)
endif()
