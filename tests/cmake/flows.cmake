# Each flow of the main window on its own, without a window.
zentrova_add_test(tst_flows LABEL integration TIMEOUT 120)
# What is out of date and updating it, against a local catalogue.
zentrova_add_test(tst_updates LABEL integration TIMEOUT 120)
# Catalogue flows of the main window and the view models of the browser and description dialogs.
zentrova_add_test(tst_modpack_codes LABEL integration UI TIMEOUT 120)
zentrova_add_test(tst_thunderstore_install_flow LABEL integration UI TIMEOUT 120)
zentrova_add_test(tst_nexus_install_flow LABEL integration UI TIMEOUT 180)
zentrova_add_test(tst_all_mods_model LABEL integration UI TIMEOUT 120)
zentrova_add_test(tst_mod_description LABEL integration UI TIMEOUT 120)
# These store, read and remove the one Nexus key of the credential store: never two at once.
set_tests_properties(tst_flows tst_updates tst_nexus_install_flow tst_all_mods_model tst_mod_description
  PROPERTIES RESOURCE_LOCK zentrova_credential_store)
# The browser's paging and filtering, without a window.
zentrova_add_test(tst_browser_pages LABEL unit)
