# The install engine: archives, placement, downloads, mod states, the Downloads watcher.
zentrova_add_test(tst_archive_extraction LABEL integration)
zentrova_add_test(tst_placement LABEL unit)
zentrova_add_test(tst_mod_lifecycle LABEL unit)
zentrova_add_test(tst_installation_service LABEL integration)
zentrova_add_test(tst_mod_installer LABEL integration TIMEOUT 300)
zentrova_add_test(tst_download_watcher LABEL unit)
zentrova_add_test(tst_safe_names LABEL unit)
zentrova_add_test(tst_fs_helpers LABEL unit)
