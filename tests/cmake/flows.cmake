# Catalogue flows of the main window and the view models of the browser and description dialogs.
zentrova_add_test(tst_modpack_codes LABEL integration UI TIMEOUT 120)
zentrova_add_test(tst_thunderstore_install_flow LABEL integration UI TIMEOUT 120)
zentrova_add_test(tst_nexus_install_flow LABEL integration UI TIMEOUT 180)
zentrova_add_test(tst_all_mods_model LABEL integration UI TIMEOUT 120)
zentrova_add_test(tst_mod_description LABEL integration UI TIMEOUT 120)
