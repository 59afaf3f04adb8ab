# Installation and Debian packages.
#   component "voicedock": the helper, its string tables, its manual page      -> voicedock.deb
#   component "sim":       the local voice service and the demo host           -> voicedock-sim.deb
# `cmake --install build --prefix P` puts the helper at P/bin and its tables at
# P/share/voicedock/resources, where the helper looks for them from its own path.
# `cpack --config build/CPackConfig.cmake` builds both packages; their library dependencies
# come from dpkg-shlibdeps, the plugins and QML modules loaded at run time are listed below.

# The manual page, compressed as Debian installs them.
set(voicedock_manual ${CMAKE_BINARY_DIR}/docs/voicedock.1.gz)
add_custom_command(
    OUTPUT ${voicedock_manual}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/docs/voicedock.1
            ${voicedock_manual}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/voicedock.1
    COMMENT "Compressing the manual page"
    VERBATIM)
add_custom_target(voicedock_manual ALL DEPENDS ${voicedock_manual})
install(FILES ${voicedock_manual} DESTINATION share/man/man1 COMPONENT voicedock)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION share/doc/voicedock COMPONENT voicedock)

# The simulator's folder builds its program; it is packaged here with the demo host.
if(TARGET voicedock-sim)
    install(TARGETS voicedock-sim RUNTIME DESTINATION bin COMPONENT sim)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION share/doc/voicedock-sim COMPONENT sim)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME voicedock)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "voicedock developers <voicedock@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL voicedock sim)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The build keeps its debugging information; the packages do not.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)

set(CPACK_DEBIAN_VOICEDOCK_PACKAGE_NAME voicedock)
set(CPACK_COMPONENT_VOICEDOCK_DESCRIPTION
    "voice-call panel for a desktop host application
voicedock is started by a host application, which writes a voice grant and the place of a
dock area in its window on the helper's standard input. The helper lays a panel over that
dock and runs one WebRTC audio call with a realtime voice provider, passing the user's
spoken turns to the host and its answers back.")
# Loaded at run time, so invisible to dpkg-shlibdeps: Qt's X11 platform, the panel's QML
# modules and SVG icons, and the GStreamer elements of the call.
set(CPACK_DEBIAN_VOICEDOCK_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, libqt6svg6, adwaita-icon-theme, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-nice, gstreamer1.0-pulseaudio")
set(CPACK_DEBIAN_VOICEDOCK_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-noto-cjk")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME voicedock-sim)
set(CPACK_COMPONENT_SIM_DESCRIPTION
    "local voice service and demo host for voicedock
voicedock-sim answers voicedock's calls on this machine: an HTTPS front with a private CA
and a realtime voice provider that listens, recognises and speaks. voicedock-demo-host is a
small host application that starts voicedock against it.")
# Live mode hears the user through GStreamer's pocketsphinx element and Debian's English
# model; a grammar of expected phrases (--grammar) is compiled with sphinx_jsgf2fsg.
set(CPACK_DEBIAN_SIM_PACKAGE_DEPENDS
    "voicedock (= ${PROJECT_VERSION}), qt6-qpa-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-nice, gstreamer1.0-pocketsphinx, pocketsphinx-en-us")
set(CPACK_DEBIAN_SIM_PACKAGE_RECOMMENDS "sphinxbase-utils")

include(CPack)
