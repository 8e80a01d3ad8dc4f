# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of the Debian package, before it packs
# them: what Debian's policy asks of a package and `cmake --install` has no use for. The man pages
# compressed (gzip -9n: no name or time inside, so the same pages give the same bytes), the copyright
# file, changelog.Debian.gz and the lintian overrides under usr/share. The files of this folder and the
# changelog made from changelog.in at configure time are named in CPackConfig.cmake (CPACK_GLYPHDECK_*).
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}/bin")
  message(FATAL_ERROR "package.cmake: no staged files under ${root}")
endif()

function(gzip_into source target)
  execute_process(COMMAND gzip -9n -c "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "package.cmake: gzip ${source}: ${failed}")
  endif()
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

file(GLOB pages "${root}/share/man/man*/*.[1-9]")
foreach(page ${pages})
  gzip_into("${page}" "${page}.gz")
  file(REMOVE "${page}")
endforeach()

set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}" "${root}/share/lintian/overrides")
file(COPY_FILE "${CPACK_GLYPHDECK_COPYRIGHT}" "${doc}/copyright")
gzip_into("${CPACK_GLYPHDECK_CHANGELOG}" "${doc}/changelog.Debian.gz")
file(COPY_FILE "${CPACK_GLYPHDECK_OVERRIDES}" "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
file(CHMOD "${doc}/copyright" "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
