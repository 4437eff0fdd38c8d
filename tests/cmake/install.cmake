# The install engine: archives, placement, downloads, mod states, the Downloads watcher.
zentrova_add_test(tst_archive_extraction LABEL integration)
zentrova_add_test(tst_placement LABEL unit)
zentrova_add_test(tst_mod_lifecycle LABEL unit)
zentrova_add_test(tst_installation_service LABEL integration)
zentrova_add_test(tst_mod_installer LABEL integration TIMEOUT 300)
zentrova_add_test(tst_download_watcher LABEL unit)
zentrova_add_test(tst_safe_names LABEL unit)
zentrova_add_test(tst_fs_helpers LABEL unit)
# Random sequences against a model, failed moves and killed processes: the child runs one operation
# in a process of its own so that the test can kill it half-way. Failed moves are made by standing
# in for the C library's rename(), which only a POSIX system lets a program do.
if(UNIX)
  add_executable(install_child support/install_child.cpp)
  target_link_libraries(install_child PRIVATE zentrova_core)
  zentrova_add_test(tst_installation_model LABEL integration TIMEOUT 600)
  add_dependencies(tst_installation_model install_child)
  set_tests_properties(tst_installation_model PROPERTIES ENVIRONMENT "ZENTROVA_INSTALL_CHILD=$<TARGET_FILE:install_child>")
endif()
