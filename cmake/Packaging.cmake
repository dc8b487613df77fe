# `cpack -G DEB` in a build tree makes a Debian package of what `cmake --install` puts in place.
# The dependencies are Debian package names: dpkg-shlibdeps derives them from the libraries the
# program links; what is loaded at run time only (Qt's platform plug-ins) is named here.
set(CPACK_PACKAGE_NAME quiltmere)
set(CPACK_PACKAGE_VENDOR "Kestrelby")
set(CPACK_PACKAGE_CONTACT "Quiltmere developers <quiltmere@kestrelby.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture browser that makes contact sheets")
# Lines of the long description stay within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Pick a folder, browse its pictures in a thumbnail strip and a large viewer,\n\
and turn them into tall image columns and contact sheets of shadowed\n\
thumbnails, rendered in the background; flash the pictures one after another;\n\
save, print, auto-enhance and undo. quiltmere-sheet makes the same contact\n\
sheets from the command line.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Wayland sessions use Qt's Wayland plug-in when it is there (X11 through XWayland otherwise);
# notify-send tells where a sheet made from the file manager went.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libnotify-bin")
set(CPACK_STRIP_FILES ON)
include(CPack)
