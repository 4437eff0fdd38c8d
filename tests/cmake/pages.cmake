# The all-mods browser and the settings page: their states and their screens.
zentrova_add_test(tst_settings_page_state LABEL integration UI TIMEOUT 120)
# Writes and reads the one Nexus key of the credential store.
set_tests_properties(tst_settings_page_state PROPERTIES RESOURCE_LOCK zentrova_credential_store)
