# The install engine: archives, placement, downloads, mod states, the Downloads watcher.
zentrova_add_test(tst_archive_extraction LABEL integration)
