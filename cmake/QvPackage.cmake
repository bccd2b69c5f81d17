# The Debian package of the installed layout: cpack -G DEB (see scripts/package). Its
# dependencies come from the libraries the programs and the bundle link (dpkg-shlibdeps); the
# private folder is searched for our own platform library.
set(CPACK_PACKAGE_NAME colorpane)
set(CPACK_PACKAGE_VENDOR "Color Options developers")
set(CPACK_PACKAGE_CONTACT "Color Options developers <colorpane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Color Options print-dialog pane for Z881 and Z551 printers")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "The Color Options pane of the Z881 and Z551 colour printers: a plug-in bundle\n"
  "that a print dialog loads to show one extra pane with the printers' colour\n"
  "settings, the platform layer it runs on, colorpane (a print-dialog host that\n"
  "shows what the pane shows, as text or JSON) and, when built, colorpane-dialog\n"
  "(the pane in GTK's print dialog). Sample PPDs, a sample profile store and a\n"
  "sample device table are included.\n"
  "The two models' PPDs are installed as a printer driver, so that CUPS lists them\n"
  "for a new queue. Where the GTK module is built, it is installed and enabled for\n"
  "every GTK 3 application of a desktop session: their print dialogs show the pane\n"
  "for a Z881 or Z551 queue.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The install runs with the package's prefix and DESTDIR, so that what install rules compute
# from the prefix (the configuration folder /etc of the prefix /usr) is what a DESTDIR install
# gets.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
# The session's Xsession(5) snippet is a configuration file: kept, and left alone, until purged.
if(QV_INSTALLS_GTK_MODULE)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/dist/conffiles)
endif()
include(CPack)
