# vemlo_install_system_files(ROOT PREFIX PROGRAM_DIR SOURCE_DIR BINARY_DIR ICON_SIZES)
# Puts the files that make an installed program folder usable from the desktop into
# ROOT/PREFIX (ROOT: a staging folder or empty; PREFIX: /usr or /usr/local):
#   bin/vemlo                              link to PROGRAM_DIR/VemloClient (the client finds
#                                          its folder through /proc/self/exe, past the link)
#   share/applications/vemlo.desktop       desktop entry
#   share/icons/hicolor/*/apps/vemlo.*     icons, rendered at build time into BINARY_DIR
#   share/man/man1/vemlo.1.gz              manual page
#   lib/systemd/user/vemlo.service         kiosk unit (not enabled)
#   share/vemlo/vemlo-kiosk.desktop        XDG autostart entry for the kiosk loop (to copy)
# Run at install time (install(CODE)) and by the package build (PackageFiles.cmake).
function(vemlo_install_system_files root prefix program_dir source_dir binary_dir icon_sizes)
  set(base "${root}${prefix}")
  set(PROGRAM_DIR "${program_dir}")  # read by the templates

  file(MAKE_DIRECTORY "${base}/bin")
  file(REMOVE "${base}/bin/vemlo")
  file(CREATE_LINK "${program_dir}/VemloClient" "${base}/bin/vemlo" SYMBOLIC)
  message(STATUS "Installing: ${base}/bin/vemlo -> ${program_dir}/VemloClient")

  set(templates
      "vemlo.desktop.in|share/applications/vemlo.desktop"
      "vemlo.service.in|lib/systemd/user/vemlo.service"
      "vemlo-kiosk.desktop.in|share/vemlo/vemlo-kiosk.desktop")
  foreach(entry ${templates})
    string(REPLACE "|" ";" pair "${entry}")
    list(GET pair 0 template)
    list(GET pair 1 target)
    configure_file("${source_dir}/${template}" "${base}/${target}" @ONLY)
    file(CHMOD "${base}/${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    message(STATUS "Installing: ${base}/${target}")
  endforeach()

  foreach(size ${icon_sizes})
    file(COPY "${binary_dir}/icons/${size}x${size}/vemlo.png"
         DESTINATION "${base}/share/icons/hicolor/${size}x${size}/apps"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
  file(COPY "${source_dir}/vemlo.svg" DESTINATION "${base}/share/icons/hicolor/scalable/apps"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(COPY "${binary_dir}/vemlo.1.gz" DESTINATION "${base}/share/man/man1"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()
