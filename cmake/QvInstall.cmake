# The installed layout and the Debian package.
#
# Programs go to bin/; the platform library and the bundle to a private folder under lib/, found
# through run paths relative to each program and to the bundle's shared objects; the samples to
# share/colorpane/samples, where the host looks for its default printer, and the two models' PPDs
# also to share/ppd/colorpane, where CUPS lists drivers; the GTK module to GTK 3's module folder,
# with the files that enable it for a desktop session; manual pages, the desktop entry and the
# icon to their usual folders. Include this file before the programs' folders (they
# compile the relative paths in) and call qv_add_install_rules() after all of them.
include(GNUInstallDirs)

set(QV_INSTALL_PKGLIBDIR "lib/colorpane" CACHE STRING
    "Private folder of the platform library and the bundle, relative to the prefix")
set(QV_INSTALL_PKGDATADIR "${CMAKE_INSTALL_DATADIR}/colorpane" CACHE STRING
    "Folder of the samples, relative to the prefix")
foreach(dir IN ITEMS CMAKE_INSTALL_BINDIR QV_INSTALL_PKGLIBDIR QV_INSTALL_PKGDATADIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the prefix: the programs find their files "
                        "relative to their own folder")
  endif()
endforeach()

# GTK 3's module folder: lib/<multiarch>/gtk-3.0/modules below the prefix, the folder Debian's
# GTK searches below /usr; below another prefix GTK finds the module through GTK_PATH or by its
# full path. The build tree keeps the module in lib/gtk-3.0/modules, what GTK_PATH=build/lib/gtk-3.0
# names.
set(qv_multiarch "${CMAKE_LIBRARY_ARCHITECTURE}")
if(NOT qv_multiarch)
  execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH OUTPUT_VARIABLE qv_multiarch
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(qv_multiarch)
  set(qv_multiarch_lib "lib/${qv_multiarch}")
else()
  set(qv_multiarch_lib "lib")
endif()
set(QV_INSTALL_GTK_MODULEDIR "${qv_multiarch_lib}/gtk-3.0/modules" CACHE STRING
    "GTK 3's module folder, relative to the prefix")
set(QV_GTK_MODULE_OUTPUT_DIR ${CMAKE_BINARY_DIR}/lib/gtk-3.0/modules)
set(QV_GTK_MODULE_NAME colorpane)
if(IS_ABSOLUTE "${QV_INSTALL_GTK_MODULEDIR}")
  message(FATAL_ERROR "QV_INSTALL_GTK_MODULEDIR must be relative to the prefix")
endif()

# Paths from the installed programs' folder, compiled into the host programs.
file(RELATIVE_PATH QV_PKGLIBDIR_FROM_BINDIR "/prefix/${CMAKE_INSTALL_BINDIR}"
     "/prefix/${QV_INSTALL_PKGLIBDIR}")
file(RELATIVE_PATH QV_PKGDATADIR_FROM_BINDIR "/prefix/${CMAKE_INSTALL_BINDIR}"
     "/prefix/${QV_INSTALL_PKGDATADIR}")
set(QV_INSTALLED_BUNDLE_FROM_BINDIR "${QV_PKGLIBDIR_FROM_BINDIR}/ColorOptions.plugin")
set(QV_INSTALLED_SAMPLES_FROM_BINDIR "${QV_PKGDATADIR_FROM_BINDIR}/samples")
# The private library folder from the installed GTK module's folder and from the built one's.
file(RELATIVE_PATH QV_PKGLIBDIR_FROM_GTK_MODULEDIR "/prefix/${QV_INSTALL_GTK_MODULEDIR}"
     "/prefix/${QV_INSTALL_PKGLIBDIR}")
file(RELATIVE_PATH QV_BUILT_PKGLIBDIR_FROM_GTK_MODULEDIR "${QV_GTK_MODULE_OUTPUT_DIR}"
     "${CMAKE_BINARY_DIR}/${QV_INSTALL_PKGLIBDIR}")

# Collects the build-system targets of a folder and all folders below it into out_var.
function(qv_collect_targets dir out_var)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    qv_collect_targets(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

# Sets out_var to the shared libraries and modules among targets that are built into folder (or,
# with BELOW, into it or a folder below it), leaving out those of the tests, benchmarks and fuzz
# targets.
function(qv_libraries_built_into folder targets out_var)
  cmake_parse_arguments(arg "BELOW" "" "" ${ARGN})
  set(found)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(MODULE|SHARED)_LIBRARY$")
      continue()
    endif()
    get_target_property(out_dir ${target} LIBRARY_OUTPUT_DIRECTORY)
    get_target_property(src_dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH src_dir ${CMAKE_SOURCE_DIR} ${src_dir})
    if(NOT out_dir OR src_dir MATCHES "^(tests|bench|fuzz)(/|$)")
      continue()
    endif()
    file(RELATIVE_PATH from_folder ${folder} "${out_dir}")
    if(from_folder STREQUAL "" OR (arg_BELOW AND NOT from_folder MATCHES "^\\.\\."))
      list(APPEND found ${target})
    endif()
  endforeach()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# Installs a host program into bin/ with a run path to the private library folder. The build
# tree keeps the library in the same folder relative to bin/, so the program is built with that
# run path already: one that installing would rewrite is built with an empty entry after it.
function(qv_install_program target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${QV_PKGLIBDIR_FROM_BINDIR}")
  get_filename_component(built_lib "${CMAKE_BINARY_DIR}/bin/${QV_PKGLIBDIR_FROM_BINDIR}" ABSOLUTE)
  if(built_lib STREQUAL CMAKE_LIBRARY_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# Installs a shared object of the bundle into destination with the run path rpath, set on the
# installed copy (and stripped when the install strips). The bundle sits elsewhere in the build
# tree than in the installed layout, so the two run paths differ; a target installed with a run
# path of its own would be built with an empty entry after its build-tree run path, room for
# the rewrite, and the loader takes an empty entry for the current directory. The installed run
# path is written in the place of the built one, so it must be no longer: rpath names no folder
# that the built one doesn't.
function(qv_install_bundle_object target destination rpath)
  install(FILES $<TARGET_FILE:${target}> DESTINATION ${destination})
  set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>")
  string(REPLACE "$" "\\$" escaped_rpath "${rpath}")
  install(CODE "
    file(RPATH_SET FILE \"${installed}\" NEW_RPATH \"${escaped_rpath}\")
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" \"${installed}\" COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endfunction()

# Installs a file gzipped (the form Debian installs manual pages and changelogs in), compressed
# into the build tree's dist/ folder.
function(qv_install_gzipped source destination)
  get_filename_component(name ${source} NAME)
  set(out ${CMAKE_BINARY_DIR}/dist/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_BINARY_DIR}/dist/${name}
    COMMAND gzip -9 -n -f ${CMAKE_BINARY_DIR}/dist/${name}
    DEPENDS ${source} VERBATIM)
  add_custom_target(gzipped_${name} ALL DEPENDS ${out})
  install(FILES ${out} DESTINATION ${destination})
endfunction()

# Installs a manual page into the folder of its section.
function(qv_install_manual_page source)
  string(REGEX MATCH "[0-9]$" section ${source})
  qv_install_gzipped(${source} ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()

# Installs a file of dist/ configured at install time, when the prefix is known: @QV_GTK_MODULE@
# becomes the entry that names the GTK module in a module list ("colorpane" below /usr, where GTK
# searches; the module's full path below another prefix), @QV_GTK_MODULE_FILE@ its full path.
# destination is relative to the prefix, or to the configuration folder with sysconf: /etc for
# the prefix /usr, PREFIX/etc for any other.
function(qv_install_configured source destination name)
  cmake_parse_arguments(arg "SYSCONF" "" "" ${ARGN})
  set(base [[${qv_prefix}]])
  if(arg_SYSCONF)
    set(base [[${qv_sysconfdir}]])
  endif()
  set(code [=[
    string(REGEX REPLACE "/+$" "" qv_prefix "${CMAKE_INSTALL_PREFIX}")
    set(QV_GTK_MODULE_FILE "${qv_prefix}/@QV_INSTALL_GTK_MODULEDIR@/lib@QV_GTK_MODULE_NAME@.so")
    if(qv_prefix STREQUAL "/usr")
      set(qv_sysconfdir /etc)
      set(QV_GTK_MODULE @QV_GTK_MODULE_NAME@)
    else()
      set(qv_sysconfdir "${qv_prefix}/etc")
      set(QV_GTK_MODULE "${QV_GTK_MODULE_FILE}")
    endif()
    set(qv_installed "@base@/@destination@/@name@")
    message(STATUS "Installing: $ENV{DESTDIR}${qv_installed}")
    configure_file("@source@" "$ENV{DESTDIR}${qv_installed}" @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${qv_installed}")
  ]=])
  string(CONFIGURE "${code}" code @ONLY)
  install(CODE "${code}")
endfunction()

function(qv_add_install_rules)
  set(dist ${CMAKE_SOURCE_DIR}/dist)

  # ---- Programs and the private library folder ----
  qv_install_program(colorpane)
  qv_install_manual_page(${dist}/colorpane.1)
  # Every library of the system built into the private folder: the platform library, and what
  # the GTK module loads when a print dialog needs the pane.
  qv_collect_targets(${CMAKE_SOURCE_DIR} targets)
  qv_libraries_built_into(${CMAKE_LIBRARY_OUTPUT_DIRECTORY} "${targets}" private_libraries)
  install(TARGETS ${private_libraries} LIBRARY DESTINATION ${QV_INSTALL_PKGLIBDIR})

  # ---- The bundle: its resources as built, its shared objects with their run path ----
  # Every library built into the bundle's folder is one of its shared objects.
  install(DIRECTORY ${QV_BUNDLE_DIR} DESTINATION ${QV_INSTALL_PKGLIBDIR}
          PATTERN "*.so" EXCLUDE)
  qv_libraries_built_into(${QV_BUNDLE_DIR} "${targets}" bundle_objects BELOW)
  foreach(target IN LISTS bundle_objects)
    get_target_property(out_dir ${target} LIBRARY_OUTPUT_DIRECTORY)
    file(RELATIVE_PATH in_bundle ${QV_BUNDLE_DIR} "${out_dir}")
    # The bundle's parent: the platform library; $ORIGIN: the bundle's other shared objects, for
    # one that links them. Built, the same entries name the same folders from the build tree,
    # the library's by a longer path (the library folder below the bundle's parent).
    file(RELATIVE_PATH to_pkglib "/prefix/ColorOptions.plugin/${in_bundle}" "/prefix")
    string(REGEX REPLACE "/$" "" to_pkglib "${to_pkglib}")
    set(rpath "$ORIGIN/${to_pkglib}")
    get_target_property(linked ${target} LINK_LIBRARIES)
    foreach(other IN LISTS bundle_objects)
      if(other IN_LIST linked)
        set(rpath "$ORIGIN:${rpath}")
        break()
      endif()
    endforeach()
    qv_install_bundle_object(${target} ${QV_INSTALL_PKGLIBDIR}/ColorOptions.plugin/${in_bundle}
                             "${rpath}")
  endforeach()

  # ---- Samples: PPDs, the sample profile store, the sample device table ----
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/samples/ DESTINATION ${QV_INSTALL_PKGDATADIR}/samples)

  # ---- The two models' PPDs where CUPS's driver listing finds them ----
  file(GLOB ppds ${CMAKE_SOURCE_DIR}/samples/*.ppd)
  install(FILES ${ppds} DESTINATION ${CMAKE_INSTALL_DATADIR}/ppd/colorpane)

  # ---- The GTK module, enabled for every GTK 3 application of a session ----
  # A library built into the module folder is the module; the session files name it.
  qv_libraries_built_into(${QV_GTK_MODULE_OUTPUT_DIR} "${targets}" gtk_modules)
  if(gtk_modules)
    install(TARGETS ${gtk_modules} LIBRARY DESTINATION ${QV_INSTALL_GTK_MODULEDIR})
    # GNOME's settings daemon puts every module of its folder into the XSETTINGS module list.
    qv_install_configured(${dist}/colorpane-gtk-module.desktop
                          lib/gnome-settings-daemon-3.0/gtk-modules colorpane.desktop)
    # Other sessions: the environment of systemd's user manager, and Xsession(5). The first is
    # no configuration file, so that removing the package removes it; the second is one, kept
    # after a removal until the purge, and does nothing once the module is gone.
    qv_install_configured(${dist}/colorpane-environment.conf lib/environment.d 90colorpane.conf)
    qv_install_configured(${dist}/colorpane-xsession X11/Xsession.d 90colorpane SYSCONF)
  endif()
  set(QV_INSTALLS_GTK_MODULE "${gtk_modules}" PARENT_SCOPE)

  # ---- The print-dialog program, when it is built ----
  if(TARGET colorpane-dialog)
    qv_install_program(colorpane-dialog)
    qv_install_manual_page(${dist}/colorpane-dialog.1)
    install(FILES ${dist}/colorpane-dialog.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${dist}/colorpane-dialog.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endif()

  # ---- The package's documents ----
  set(docdir ${CMAKE_INSTALL_DATADIR}/doc/colorpane)
  install(FILES ${dist}/copyright DESTINATION ${docdir})
  qv_install_gzipped(${dist}/changelog ${docdir})
endfunction()
