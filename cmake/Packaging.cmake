# The Debian package, built by CPack from the install rules (scripts/package):
# tarnwell_<version>_<arch>.deb, installing below /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwell)
set(CPACK_PACKAGE_VENDOR Orlent)
set(CPACK_PACKAGE_CONTACT "Orlent <tarnwell@orlent.com>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop audio mastering application")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarnwell masters a finished mix (WAV, AIFF, MP3) through a fixed chain: a
linear-phase band split with tonal controls, stereo bass focus, multiband
dynamics, and look-ahead compressors and limiters, set with eight knobs or a
preset. The command-line tool tarnwell-master masters files in batches.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Libraries the binaries link come from dpkg-shlibdeps; JUCE opens the X11 ones
# itself at run time (dlopen), where shlibdeps cannot see them. JUCE finds fonts
# only through fontconfig's configuration file, and draws no text without one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libx11-6, libxext6, libxcursor1, libxinerama1, libxrender1, libxrandr2, fontconfig-config, fonts-dejavu-core")

include(CPack)
