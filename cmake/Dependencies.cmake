# System libraries of the core (Debian 12 packages; see scripts/setup).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips-cpp)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET libraw_r)
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

# OpenCV ships no CMake config without libopencv-dev: find the three libraries by hand.
find_path(OPENCV_INCLUDE_DIR opencv2/dnn.hpp PATHS /usr/include/opencv4 REQUIRED)
find_library(OPENCV_DNN_LIB opencv_dnn REQUIRED)
find_library(OPENCV_IMGPROC_LIB opencv_imgproc REQUIRED)
find_library(OPENCV_CORE_LIB opencv_core REQUIRED)
add_library(talonby_opencv INTERFACE)
target_include_directories(talonby_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(talonby_opencv INTERFACE ${OPENCV_DNN_LIB} ${OPENCV_IMGPROC_LIB} ${OPENCV_CORE_LIB})
# zlib: tests read the image data of PNG files with it.
find_package(ZLIB REQUIRED)
# libtiff: tests and benchmarks write synthetic DNG files with it.
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
