# What `cmake --install` lays out for desktops (entry, icon, AppStream metadata), validated.
add_test(NAME tst_install_layout
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/check_install_layout.sh ${PROJECT_BINARY_DIR})
set_tests_properties(tst_install_layout PROPERTIES LABELS integration TIMEOUT 60)
