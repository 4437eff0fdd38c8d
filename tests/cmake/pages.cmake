# The all-mods browser and the settings page: their states and their screens.
zentrova_add_test(tst_settings_page_state LABEL integration UI TIMEOUT 120)
zentrova_add_test(tst_settings_page LABEL qml UI TIMEOUT 120)
zentrova_add_test(tst_all_mods_page LABEL qml UI TIMEOUT 180)
# They write and read the one Nexus key of the credential store.
set_tests_properties(tst_settings_page_state tst_settings_page tst_all_mods_page
  PROPERTIES RESOURCE_LOCK zentrova_credential_store)
