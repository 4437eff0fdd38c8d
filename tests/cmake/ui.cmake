zentrova_add_test(tst_home_page_state LABEL integration UI TIMEOUT 180)
zentrova_add_test(tst_profile_creation LABEL integration UI TIMEOUT 180)
zentrova_add_test(tst_nxm_link_flow LABEL integration UI TIMEOUT 180)
zentrova_add_test(tst_new_profile_dialog LABEL integration UI TIMEOUT 120)
