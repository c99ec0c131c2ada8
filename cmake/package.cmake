# The Debian package (scripts/package builds it): CPack's DEB generator over the install rules, so
# that the package holds exactly what "cmake --install" lays out, under /usr, with the program's
# own version. Its library dependencies are worked out by dpkg-shlibdeps from the binaries; the
# rest are the programs and libraries the program starts or loads by name.
set(KELVARO_PACKAGE_MAINTAINER "Halvex Software <kelvaro@halvexsoftware.com>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Halvex Software")
set(CPACK_PACKAGE_CONTACT ${KELVARO_PACKAGE_MAINTAINER})
# Staged through DESTDIR, as a package build stages: the install rules then know that no user is
# installing (the URL scheme is not made anyone's default). The prefix is then CPACK_INSTALL_PREFIX.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KELVARO_PACKAGE_MAINTAINER})
# The program's licence forbids redistribution.
set(CPACK_DEBIAN_PACKAGE_SECTION non-free/sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.halvex.es/kelvaro/)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "records whatever the computer plays
Kelvaro publishes a virtual output device, Kelvaro Recorder, makes it the
default output while it runs and plays the sound on to the device you chose,
so that you keep hearing it. With recording on, each sound that plays is
written to a WAV or MP3 file named by the date and time, optionally with the
microphone mixed in. Its recordings browser lists, filters, plays (also
slower or faster), renames, e-mails and uploads the recordings to Dropbox or
Google Drive. The program speaks Spanish.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries it links: xdg-open and xdg-email (opening addresses and files, the
# desktop's mail composer) and the LAME library, which the MP3 writer loads by its name.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, libmp3lame0")
# A sound server speaking PulseAudio's protocol (without one nothing is recorded; it may also be
# another machine's); the system's certificates for the secure connections (updates, cloud
# storage); unzip for downloaded components; unsquashfs for the companion programs' disk images;
# Qt's Spanish texts for its standard dialogs; Qt's Wayland platform for a desktop without X.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "pipewire-pulse | pulseaudio, ca-certificates, unzip, squashfs-tools, qt6-translations-l10n, qt6-wayland")
# The e-mail settings' "sendmail" route.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "default-mta | mail-transport-agent")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
