# Installation and the Debian package (cpack -G DEB): the tool, the board
# simulator and the uploader, a desktop entry and the icon. The uploader goes
# beside the tool: a start-up with none configured takes it from there.
include(GNUInstallDirs)

install(TARGETS KestrelFlashV103 kestrel-sim kf-espota RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kestrelflash.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/app/icons/kestrelflash.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrelflash)
set(CPACK_PACKAGE_VENDOR "KestrelFlash Project")
set(CPACK_PACKAGE_CONTACT "KestrelFlash Project <kestrelflash@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Writes firmware into the ESP32-based interface board over Wi-Fi")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A guided tool for service technicians: it finds the board on its USB-serial cable,\n"
    "switches it into its update mode and writes the carried firmware over the board's\n"
    "access point with its own over-the-air uploader (kf-espota), which it finds by\n"
    "itself. Comes with a board simulator (kestrel-sim) for training without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# Dependencies from the shared libraries the executables link (dpkg-shlibdeps);
# the platform plugins loaded at run time (windows, and off-screen for
# --headless) come with libqt6gui6, which is among them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The line's server is reached through Qt's PostgreSQL driver, a plugin loaded at run time.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, libqt6sql6-psql")
include(CPack)
