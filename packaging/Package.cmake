# The Debian package: cpack -G DEB in the build folder makes
# zovview_VERSION_ARCH.deb, its dependencies found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME zovview)
set(CPACK_PACKAGE_VENDOR "zovview developers")
set(CPACK_PACKAGE_CONTACT "${ZOV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture viewer and converter for the zov format")
set(CPACK_PACKAGE_DESCRIPTION [[
zovview shows pictures and saves them as zov files, a lossy format of its
own built on an integer Walsh-Hadamard transform over power-of-two blocks;
zovconv converts bitmap, PNG and JPEG pictures to zov and back. A Qt image
format plugin lets every Qt program open and save zov files, and a
thumbnailer gives file managers their previews.]])
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZOV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_SOURCE_IGNORE_FILES "/build.*/" "/\\\\.git/")
include(CPack)
