# Run by CPack after it has installed the program folder into its staging folder
# (opt/vemlo/...) and before it builds the package: adds the files only the package has.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(src "${CPACK_VEMLO_SOURCE_DIR}")
set(bin "${CPACK_VEMLO_BINARY_DIR}")
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

include("${src}/SystemFiles.cmake")
vemlo_install_system_files("${stage}" /usr /opt/vemlo "${src}" "${bin}" "${CPACK_VEMLO_ICON_SIZES}")

# The deployer's configuration is a conffile in /etc (kept on removal and upgrades, asked about
# when both sides changed it); the program folder reaches it through a link.
file(MAKE_DIRECTORY "${stage}/etc/vemlo")
file(COPY_FILE "${CPACK_VEMLO_SAMPLE_INI}" "${stage}/etc/vemlo/pelo.ini")
file(CHMOD "${stage}/etc/vemlo/pelo.ini" PERMISSIONS ${readable})
file(REMOVE "${stage}/opt/vemlo/pelo.ini")
file(CREATE_LINK /etc/vemlo/pelo.ini "${stage}/opt/vemlo/pelo.ini" SYMBOLIC)

# Crash dumps land in dump/ beside the programs; the package makes the folder so that the
# maintainer scripts can give it to the group vemlo.
file(MAKE_DIRECTORY "${stage}/opt/vemlo/dump")

set(doc "${stage}/usr/share/doc/vemlo")
file(MAKE_DIRECTORY "${doc}" "${stage}/usr/share/lintian/overrides")
file(COPY "${src}/copyright" "${bin}/changelog.gz" DESTINATION "${doc}" FILE_PERMISSIONS ${readable})
file(COPY_FILE "${src}/lintian-overrides" "${stage}/usr/share/lintian/overrides/vemlo")
file(CHMOD "${stage}/usr/share/lintian/overrides/vemlo" PERMISSIONS ${readable})
