# The Debian package: `cpack -G DEB` in the build folder makes vellicor_VERSION_ARCH.deb from
# what `cmake --install` puts in place, with the dependencies dpkg-shlibdeps finds for the
# two programs. The package's documents (copyright, changelog) and the software centres'
# metainfo are installed by every install, so the package holds nothing a plain install lacks.

set(VELLICOR_HOMEPAGE "https://vellicor.org" CACHE STRING
    "Address of the project's home page; the screenshots of docs/ are published under screenshots/")
set(VELLICOR_MAINTAINER "The Vellicor developers <developers@vellicor.org>" CACHE STRING
    "Maintainer of the Debian package: name <address>")
set(VELLICOR_APPSTREAM_ID "org.vellicor.Vellicor")

include(GNUInstallDirs)
set(package_docs ${CMAKE_INSTALL_DATADIR}/doc/vellicor)
install(FILES ${CMAKE_SOURCE_DIR}/resources/package/copyright DESTINATION ${package_docs})

# The changelog, dated as the release and gzipped without a time stamp, as Debian wants it.
string(TIMESTAMP VELLICOR_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/resources/package/changelog.in
               ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
  COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/package/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/package/changelog VERBATIM)
add_custom_target(vellicor_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz DESTINATION ${package_docs})

if(TARGET vellicor-gui)
  set(metainfo ${CMAKE_BINARY_DIR}/package/${VELLICOR_APPSTREAM_ID}.metainfo.xml)
  configure_file(${CMAKE_SOURCE_DIR}/resources/package/vellicor.metainfo.xml.in ${metainfo} @ONLY)
  install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellicor)
set(CPACK_PACKAGE_VENDOR "The Vellicor developers")
set(CPACK_PACKAGE_CONTACT ${VELLICOR_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${VELLICOR_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music collection checker for structural and metadata problems")
set(CPACK_PACKAGE_DESCRIPTION
    "Vellicor walks the folders that hold a music collection, analyses every\n"
    "audio file it recognises by its extension (MP3, MP4, FLAC, Ogg, WAV, AIFF,\n"
    "DSF, DFF, Monkey's Audio, WavPack) and writes a log with every finding and\n"
    "the byte offset where it was met. Audio files are only read, never changed.\n"
    "\n"
    "The package holds the command-line scanner vellicor and the desktop\n"
    "application vellicor-gui, which share one engine and one set of preferences.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
